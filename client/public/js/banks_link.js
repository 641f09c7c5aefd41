// "/banks-link.html": a stand-alone bank page that runs the same Link
// sequence as the bank window. Opened with `desktop_return_scheme`, it
// returns its result as a deep link of that scheme.

import { createClient } from "./proxy_client.js";
import { PLAID_LINK_SCRIPT_ORIGIN } from "./build_settings.js";
import { bankPageView, plaidScriptUrl, runPlaidLink, TAB_LINK_STATE, TAB_LINK_TOKEN } from "./plaid_link_flow.js";
import { APP_SCHEME, deepLinkFor } from "./plaid_link_result.js";

const view = bankPageView();
const returnsToApp = asksForAppReturn();

await start();

// Internal

async function start() {
  const state = new URLSearchParams(location.hash.slice(1)).get("state");
  if (state) {
    sessionStorage.setItem(TAB_LINK_STATE, state);
    history.replaceState(null, "", location.pathname + location.search);
  }
  const baseUrl = localStorage.getItem("zelk_base_url") ?? "";
  await runPlaidLink({
    client: createClient({ baseUrl }),
    view,
    redirectUri: `${location.origin}/banks-link.html`,
    scriptUrl: plaidScriptUrl(PLAID_LINK_SCRIPT_ORIGIN, baseUrl || location.origin),
    deliver: deliverResult,
    doneStatus: returnsToApp ? "Done! Return to the Tallyfern app…" : "Done!",
  });
}

// The result names the user's accounts and balances, so it goes only to the
// app's own scheme, never to a web address a link might name instead.
function asksForAppReturn() {
  const scheme = new URLSearchParams(location.search).get("desktop_return_scheme");
  if (!scheme) return false;
  if (scheme.toLowerCase() === APP_SCHEME) return true;
  console.warn("[banks_link] ignoring a return scheme that is not the app's own:", scheme);
  return false;
}

function deliverResult(type, result) {
  sessionStorage.removeItem(TAB_LINK_TOKEN);
  if (!returnsToApp) return;
  const link = deepLinkFor(type, result, sessionStorage.getItem(TAB_LINK_STATE));
  sessionStorage.removeItem(TAB_LINK_STATE);
  view.setStatus("Return to the Tallyfern app…");
  location.href = link;
}

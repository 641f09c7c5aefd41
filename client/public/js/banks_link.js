// "/banks-link.html": a stand-alone bank page that runs the same Link
// sequence as the bank window. Opened with `desktop_return_scheme`, it
// returns its result as a deep link of that scheme. Its session comes as the
// bank page's does after a hand-off: the access token and the state value in
// the fragment, kept in the tab session only. Its backend is the app's
// configured one: the loopback server answers the app's settings module too.

import { createClient, resolveShellProxyBaseUrl } from "./proxy_client.js";
import { authStoreShell } from "./auth_store_shell.js";
import {
  bankPageView,
  plaidScriptUrl,
  runPlaidLink,
  takeHandOverFromFragment,
  TAB_ACCESS_TOKEN,
  TAB_LINK_STATE,
  TAB_LINK_TOKEN,
} from "./plaid_link_flow.js";
import { APP_SCHEME, deepLinkFor } from "./plaid_link_result.js";
import { inShell } from "./vendor/shell-bindings.js";

const view = bankPageView();
const returnsToApp = asksForAppReturn();

await start();

// Internal

async function start() {
  let client;
  let baseUrl;
  try {
    if (inShell()) await authStoreShell.hydrate();
    else takeHandOverFromFragment();
    baseUrl = resolveShellProxyBaseUrl();
    // Inside the shell the client keeps to the session store whatever it is given.
    client = createClient({ baseUrl, storage: sessionStorage });
  } catch (error) {
    console.error("[banks_link] bank link failed:", error);
    view.showError(`Error: ${error?.message ?? error}`);
    return;
  }
  await runPlaidLink({
    client,
    view,
    redirectUri: `${location.origin}/banks-link.html`,
    scriptUrl: plaidScriptUrl(baseUrl),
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
  sessionStorage.removeItem(TAB_ACCESS_TOKEN);
  sessionStorage.removeItem(TAB_LINK_STATE);
  view.setStatus("Return to the Tallyfern app…");
  location.href = link;
}

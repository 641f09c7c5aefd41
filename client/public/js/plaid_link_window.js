// The bank page "/plaid_link_window.html". Inside the desktop shell it is the
// bank window, which runs Link and sends the result to the main window as an
// event; when an institution signs in on its own web pages it hands the flow
// to the system browser. There the same page, served by the loopback server,
// finishes the flow and returns the result through a "tallyfern:" link.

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
  TAB_PROXY_BASE,
} from "./plaid_link_flow.js";
import { deepLinkFor, LINK_STATE_KEY, newLinkState } from "./plaid_link_result.js";
import * as shell from "./vendor/shell-bindings.js";

// Also the OAuth redirect address of every link token; the loopback server
// serves this page there.
const LOOPBACK_PAGE_URL = "http://127.0.0.1:47629/plaid_link_window.html";

const RESULT_EVENT = "plaid-link-result";
const HANDOFF_REFUSED =
  "This bank signs in on its own web pages, but Tallyfern cannot hand the sign-in over to your browser: " +
  "another program is using port 47629 on this computer. Close that program, restart Tallyfern and try again.";
const inShell = shell.inShell();
const view = bankPageView();
// Asked at once: on "OPEN_OAUTH" Link leaves for the institution's pages
// shortly, and a refusal must replace this page before it does.
const loopbackHeld = inShell ? shell.loopbackServerHoldsPort().catch(() => false) : null;

await start();

// Internal

async function start() {
  const query = new URLSearchParams(location.search);
  if (inShell && query.get("handoff") === "refused") {
    sessionStorage.removeItem(TAB_LINK_TOKEN);
    view.setStatus("Could not continue in your browser.");
    view.showError(`Error: ${HANDOFF_REFUSED}`);
    return;
  }
  if (query.get("token")) sessionStorage.setItem(TAB_LINK_TOKEN, query.get("token"));
  if (query.get("proxy_base")) sessionStorage.setItem(TAB_PROXY_BASE, query.get("proxy_base"));
  if (!inShell) takeHandOverFromFragment();

  let client;
  let baseUrl;
  try {
    if (inShell) await authStoreShell.hydrate();
    baseUrl = sessionStorage.getItem(TAB_PROXY_BASE) || resolveShellProxyBaseUrl();
    client = inShell ? createClient({ baseUrl }) : createClient({ baseUrl, storage: sessionStorage });
  } catch (error) {
    console.error("[plaid_link] bank link failed:", error);
    view.showError(`Error: ${error?.message ?? error}`);
    return;
  }

  await runPlaidLink({
    client,
    view,
    redirectUri: LOOPBACK_PAGE_URL,
    scriptUrl: plaidScriptUrl(baseUrl),
    deliver: deliverResult,
    onEvent: inShell ? (name, { linkToken }) => name === "OPEN_OAUTH" && handOff(linkToken, baseUrl) : undefined,
  });
}

/**
 * Sends the flow to the system browser: the loopback page with the link
 * token and the backend in its query, and the access token and a fresh state
 * value in its fragment. Then the bank window closes.
 */
async function handOff(linkToken, baseUrl) {
  // Whatever program answers at the loopback address gets the access token.
  // Refused, the window loads itself afresh with the reason, which also
  // stops Link from taking it to the institution's pages.
  if (!(await loopbackHeld)) {
    location.replace("/plaid_link_window.html?handoff=refused");
    return;
  }
  const state = newLinkState();
  // The main window stores a returning result only when it carries this value.
  localStorage.setItem(LINK_STATE_KEY, state);
  const query = new URLSearchParams({ token: linkToken, proxy_base: baseUrl });
  const fragment = new URLSearchParams({ access_token: authStoreShell.getItem("zelk_token") ?? "", state });
  await shell.shellOpen(`${LOOPBACK_PAGE_URL}?${query}#${fragment}`);
  await shell.getCurrentWebviewWindow().close();
}

async function deliverResult(type, result) {
  sessionStorage.removeItem(TAB_LINK_TOKEN);
  if (inShell) {
    await shell.emit(RESULT_EVENT, { type, ...result });
    await shell.getCurrentWebviewWindow().close();
    return;
  }
  const link = deepLinkFor(type, result, sessionStorage.getItem(TAB_LINK_STATE));
  sessionStorage.removeItem(TAB_ACCESS_TOKEN);
  sessionStorage.removeItem(TAB_LINK_STATE);
  location.href = link;
}

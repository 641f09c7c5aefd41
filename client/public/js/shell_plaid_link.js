// The main window's handler of "tallyfern:" links, through which the bank page
// returns a result from the system browser.

import { getCurrentDeepLinkUrls, onOpenUrl } from "./vendor/shell-bindings.js";
import { navigate } from "./router.js";
import { storePlaidConnection } from "./plaid_store.js";
import {
  APP_SCHEME,
  LINK_BILLING,
  LINK_EXIT,
  LINK_STATE_KEY,
  LINK_SUCCESS,
  readLinkData,
} from "./plaid_link_result.js";

/**
 * Handles the links the app was started with, one after another, and from
 * then on every link that arrives while it runs. Started by the boot without
 * being awaited; a navigation made before the shell exists is drawn when the
 * router starts.
 */
export async function initShellPlaidLink() {
  let startLinks = null;
  try {
    startLinks = await getCurrentDeepLinkUrls();
  } catch (error) {
    console.warn("[shell_plaid_link] could not read the links of the start:", error?.message ?? error);
  }
  // Subscribed before the start links are handled, so a link that arrives
  // while they are being stored is not missed.
  await onOpenUrl((urls) => {
    for (const url of urls ?? []) handleLink(url);
  });
  for (const url of startLinks ?? []) await handleLink(url);
}

// Internal

async function handleLink(url) {
  let link;
  try {
    link = new URL(url);
  } catch {
    console.warn("[shell_plaid_link] ignoring a link that cannot be parsed:", url);
    return;
  }
  if (link.protocol !== `${APP_SCHEME}:`) return;

  const action = link.host || link.pathname.replace(/^\/+/, "");
  if (action === LINK_EXIT) return;
  if (action === LINK_BILLING) {
    navigate("/billing");
    return;
  }
  if (action !== LINK_SUCCESS) {
    console.warn(`[shell_plaid_link] ignoring a link with the unknown action "${action}"`);
    return;
  }

  const data = link.searchParams.get("data");
  if (!data) {
    console.warn("[shell_plaid_link] ignoring a success link without data");
    return;
  }
  // Any web page can send the browser to a "tallyfern:" link. Only the state
  // value of the latest hand-off of this app proves the result comes from it.
  if (!isStateOfOurFlow(link.searchParams.get("state"))) {
    console.warn("[shell_plaid_link] ignoring a success link that no bank link of this app started");
    return;
  }

  try {
    await storePlaidConnection(readLinkData(data));
    navigate("/accounts");
  } catch (error) {
    console.error("[shell_plaid_link] could not store the bank connection:", error?.message ?? error);
    navigate("/banks/link");
  }
}

function isStateOfOurFlow(state) {
  const expected = localStorage.getItem(LINK_STATE_KEY);
  return Boolean(state) && Boolean(expected) && state === expected;
}

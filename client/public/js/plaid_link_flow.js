// One run of Plaid Link in a bank page: the link token, Link itself, the
// exchange of its public token and the accounts of the new connection. The
// two bank pages ("/plaid_link_window.html" and "/banks-link.html") differ
// only in how they deliver the result and in what they do on OAuth.

import { LINK_BILLING, LINK_EXIT, LINK_SUCCESS } from "./plaid_link_result.js";
import { needsBilling } from "./billing_errors.js";
import { scriptOrigin } from "./backend_url.js";

// Tab-session keys: they live as long as the tab and survive its navigations,
// so the return from an institution's pages resumes the same flow.
export const TAB_LINK_TOKEN = "plaid_link_token";
export const TAB_PROXY_BASE = "plaid_proxy_base";
export const TAB_ACCESS_TOKEN = "zelk_token";
export const TAB_LINK_STATE = "plaid_link_state";

const PLAID_SCRIPT_PATH = "/link/v2/stable/link-initialize.js";

/** The status line and the error box of a bank page. Texts go in as text. */
export function bankPageView(doc = document) {
  const status = doc.getElementById("plaid-link-status");
  const error = doc.getElementById("plaid-link-error");
  return {
    setStatus(text) {
      status.textContent = text;
    },
    showError(text) {
      error.textContent = text;
      error.classList.remove("hidden");
    },
  };
}

/**
 * Browser context: keeps the access token and the state value that a
 * hand-off put in the fragment in the tab session, and takes the fragment
 * off the address shown. The fragment never reaches the server.
 */
export function takeHandOverFromFragment() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  if (!fragment.has("access_token") && !fragment.has("state")) return;
  if (fragment.get("access_token")) sessionStorage.setItem(TAB_ACCESS_TOKEN, fragment.get("access_token"));
  if (fragment.get("state")) sessionStorage.setItem(TAB_LINK_STATE, fragment.get("state"));
  history.replaceState(null, "", location.pathname + location.search);
}

/** Where Plaid Link's script is loaded from when the page talks to the backend at `baseUrl`. */
export function plaidScriptUrl(baseUrl) {
  return new URL(PLAID_SCRIPT_PATH, scriptOrigin("plaid", baseUrl)).href;
}

/**
 * Runs Link once. `client` is the backend client of this page; `view` from
 * bankPageView; `redirectUri` the OAuth return address of the link token;
 * `deliver(type, result)` hands a result on; `onEvent(name, context)` sees
 * Link's events; `doneStatus` is the status shown before a success is
 * delivered. Failures end in `fail`, which also catches those of callbacks.
 */
export async function runPlaidLink({ client, view, redirectUri, scriptUrl, deliver, onEvent, doneStatus = "Done!" }) {
  const fail = (error) => failLink(error, view, deliver);
  try {
    let linkToken = sessionStorage.getItem(TAB_LINK_TOKEN);
    if (!linkToken) {
      view.setStatus("Getting link token…");
      const session = await client.invoke("link_session", { products: ["transactions"], redirect_uri: redirectUri });
      linkToken = session.link_token;
      sessionStorage.setItem(TAB_LINK_TOKEN, linkToken);
    }

    const Plaid = await loadPlaidScript(scriptUrl);
    view.setStatus("Opening the Tallyfern bank connection…");
    const returning = new URLSearchParams(location.search).has("oauth_state_id");
    const handler = Plaid.create({
      token: linkToken,
      receivedRedirectUri: returning ? location.href : undefined,
      onSuccess: (publicToken, metadata) =>
        finishLink(client, view, deliver, publicToken, metadata, doneStatus).catch(fail),
      onExit: (error) => {
        if (error) fail(new Error(error.display_message || error.error_message || JSON.stringify(error)));
        else Promise.resolve(deliver(LINK_EXIT, {})).catch(fail);
      },
      onEvent: (name) => Promise.resolve(onEvent?.(name, { linkToken })).catch(fail),
    });
    handler.open();
  } catch (error) {
    fail(error);
  }
}

// Internal

async function finishLink(client, view, deliver, publicToken, metadata, doneStatus) {
  view.setStatus("Exchanging token…");
  const institution = metadata?.institution ?? {};
  const { external_id: externalId } = await client.invoke("exchange_token", {
    public_token: publicToken,
    institution_name: institution.name,
    item_type: "depository",
  });
  view.setStatus("Fetching accounts…");
  const { accounts } = await client.invoke("get_accounts", { external_id: externalId });
  view.setStatus(doneStatus);
  await deliver(LINK_SUCCESS, { external_id: externalId, institution_name: institution.name, accounts });
}

function failLink(error, view, deliver) {
  console.error("[plaid_link] bank link failed:", error);
  if (needsBilling(error)) {
    view.setStatus("Insufficient balance.");
    Promise.resolve(deliver(LINK_BILLING, {})).catch((failure) => console.error("[plaid_link] delivery failed:", failure));
    return;
  }
  view.showError(`Error: ${error?.message ?? error}`);
}

function loadPlaidScript(src) {
  return new Promise((resolve, reject) => {
    const failed = () => reject(new Error("Could not load the Tallyfern bank connection; check the internet connection."));
    const script = document.createElement("script");
    script.src = src;
    script.onload = () => (window.Plaid ? resolve(window.Plaid) : failed());
    script.onerror = failed;
    document.head.append(script);
  });
}

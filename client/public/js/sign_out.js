// Signing out: the backend ends the session, the session leaves the credential
// store, and the sign-in page shows. The budget data stays on this computer;
// `zelk_user` stays in page storage too (it holds no secret, and the next
// sign-in writes it again).

import { createAuth } from "./zelk-client/index.js";
import { authStoreShell } from "./auth_store_shell.js";
import { getProxyBaseUrl } from "./zelk/proxy-client.js";
import { SIGN_IN_PAGE } from "./sign_in_return.js";

const SIGN_OUT_CONTROL = "[data-sign-out]";

/**
 * Revokes the refresh token at the backend where it can (no answer, or an
 * older backend, does not stop the sign-out), empties the session store,
 * waits until that has landed and loads the sign-in page. Never fails.
 */
export async function signOut() {
  const auth = createAuth(getProxyBaseUrl(), authStoreShell);
  // The bank window may have rotated the tokens: the latest refresh token is the one to revoke.
  await auth.reload();
  await auth.logout();
  await authStoreShell.clear();
  location.href = SIGN_IN_PAGE;
}

/** Makes every "Sign out" control of the document (`data-sign-out`) sign out; one sign-out at a time. */
export function installSignOut(doc = document) {
  let signingOut = false;
  doc.addEventListener("click", (event) => {
    const control = event.target instanceof Element ? event.target.closest(SIGN_OUT_CONTROL) : null;
    if (!control) return;
    event.preventDefault();
    if (signingOut) return;
    signingOut = true;
    control.disabled = true;
    control.textContent = "Signing out…";
    signOut();
  });
}

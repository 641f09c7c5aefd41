// When the backend has ended the session for good (it refused the refresh
// token), the main window shows the sign-in page and afterwards comes back to
// the page it was on. The bank window cannot sign in itself: it tells the main
// window, whose sign-in page takes over, and closes; back on the link page
// after signing in, the user starts the link again.

import { emitTo, getCurrentWebviewWindow, listen } from "./vendor/shell-bindings.js";
import { authStoreShell } from "./auth_store_shell.js";
import { signInPageFor } from "./sign_in_return.js";

const SESSION_ENDED_EVENT = "session-ended";
const MAIN_WINDOW = "main";

const warn = (what) => (error) => console.warn(`[session_ended] ${what}:`, error?.message ?? error);

/** Called by the backend client inside the shell; always leaves this page, so it returns true. */
export function sessionEnded() {
  const current = getCurrentWebviewWindow();
  // The cleared tokens land in the credential store before this page goes.
  const cleared = authStoreShell.settled();
  if (current.label === MAIN_WINDOW) {
    cleared.then(showSignInPage);
    return true;
  }
  cleared
    .then(() => emitTo(MAIN_WINDOW, SESSION_ENDED_EVENT))
    .catch(warn("could not tell the main window"))
    .then(() => current.close())
    .catch(warn("could not close this window"));
  return true;
}

/** Main window: shows the sign-in page when another window reports the session ended. Resolves once listening. */
export function followSessionEnd() {
  return listen(SESSION_ENDED_EVENT, showSignInPage);
}

function showSignInPage() {
  location.href = signInPageFor(location.pathname + location.search);
}

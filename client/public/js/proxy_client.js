// The one place pages create their backend client. Inside the desktop shell the
// client talks to the build's backend (or the page storage override), keeps
// its secrets in the session store, never in page storage, and leads to the
// sign-in page when the backend has ended the session.

import { createClient as createWrappedClient, getProxyBaseUrl } from "./zelk/proxy-client.js";
import { authStoreShell } from "./auth_store_shell.js";
import { resolveShellProxyBaseUrl } from "./backend_url.js";
import { sessionEnded } from "./session_ended.js";
import { inShell } from "./vendor/shell-bindings.js";

export { getProxyBaseUrl, resolveShellProxyBaseUrl };

/** The client for this page; outside the shell the options pass unchanged. */
export function createClient(options = {}) {
  if (!inShell()) return createWrappedClient(options);
  return createWrappedClient({
    ...options,
    baseUrl: options.baseUrl || resolveShellProxyBaseUrl(),
    storage: authStoreShell,
    onSessionEnded: sessionEnded,
  });
}

// zelk/proxy-client: the backend client as the pages use it. The client
// library already renews an expired access token and sends the call again;
// when the backend still refuses because it has ended the session (it refused
// the refresh token, so both tokens are cleared), the user has to sign in
// again. A refresh that got no answer leaves the tokens, and the call's own
// error stands.

import { createClient as createBaseClient, ProxyError } from "../zelk-client/index.js";
import { resolveShellProxyBaseUrl } from "../backend_url.js";

const SESSION_ENDED_MESSAGE = "Your session has ended. Sign in again to go on.";

/**
 * A client (options as the client library's) that notices when the session is
 * gone. `onSessionEnded()` says what happens then (the desktop shell sends
 * the user to the sign-in page) and returns true when it leaves the page: the
 * refused call then never settles, so no page shows an error on its way out.
 * Otherwise, and without the option, the call fails with a ProxyError (401,
 * code "session_ended") that says so.
 */
export function createClient({ onSessionEnded = () => false, ...options } = {}) {
  const client = createBaseClient(options);
  const guarded = (call) => async (...args) => {
    try {
      return await call(...args);
    } catch (error) {
      if (!(error instanceof ProxyError) || error.status !== 401 || client.auth.getToken() !== null) throw error;
      if (onSessionEnded()) return new Promise(() => {});
      throw new ProxyError(SESSION_ENDED_MESSAGE, { status: 401, code: "session_ended" });
    }
  };
  return {
    ...client,
    invoke: guarded(client.invoke),
    quote: guarded(client.quote),
    usage: { log: guarded(client.usage.log), summary: guarded(client.usage.summary) },
  };
}

/** The backend base URL; the same one every page of the desktop build talks to. */
export function getProxyBaseUrl() {
  return resolveShellProxyBaseUrl();
}

// zelk/proxy-client: the backend client as the pages use it. A capability call
// that still ends in 401 after the client's own refresh-and-retry means the
// session is gone, so the page moves to the sign-in page.

import { createClient as createBaseClient, ProxyError } from "../zelk-client/index.js";
import { resolveShellProxyBaseUrl } from "../backend_url.js";

export const SIGN_IN_PAGE = "/auth.html";

/** A client (options as the client library's) whose refused calls lead to the sign-in page. */
export function createClient(options) {
  const client = createBaseClient(options);
  const invoke = async (...call) => {
    try {
      return await client.invoke(...call);
    } catch (error) {
      if (error instanceof ProxyError && error.status === 401) location.href = SIGN_IN_PAGE;
      throw error;
    }
  };
  return { ...client, invoke };
}

/** The backend base URL; the same one every page of the desktop build talks to. */
export function getProxyBaseUrl() {
  return resolveShellProxyBaseUrl();
}

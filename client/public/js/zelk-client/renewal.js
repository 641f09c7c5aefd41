// The retry of a request that the backend refused because the access token
// has expired: renew the session, then send the request again.

/**
 * Sends a request with the stored access token; `send(token)` resolves to the
 * fetch Response. On a 401 answer the storage is read again (when it can be)
 * and a newer access token found there is tried; failing that, the tokens are
 * refreshed once and the request is sent with the new access token. Resolves
 * to the last answer; a transport failure rejects.
 */
export async function sendRenewing(auth, send) {
  let sent = auth.getToken();
  let response = await send(sent);
  if (response.status !== 401 || typeof auth.refresh !== "function") return response;

  // Another window may have rotated the tokens. Its access token is tried
  // before any refresh: sending the refresh token it retired would look like
  // a stolen token to the backend, which then ends the whole session.
  await auth.reload?.();
  if (storedSince(auth, sent)) {
    sent = auth.getToken();
    response = await send(sent);
    if (response.status !== 401) return response;
  }
  // Calls refused together share one refresh; a call refused after another
  // call already renewed the token uses the new one without refreshing.
  if (!storedSince(auth, sent) && !(await refreshed(auth))) return response;
  return send(auth.getToken());
}

function storedSince(auth, sent) {
  const current = auth.getToken();
  return Boolean(current) && current !== sent;
}

async function refreshed(auth) {
  try {
    return Boolean(await auth.refresh());
  } catch {
    return false;
  }
}

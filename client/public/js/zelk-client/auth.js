// The auth component: tokens in the caller's storage, sign-in, registration
// and the silent refresh.

import { ProxyError } from "./errors.js";
import { REFRESH_TOKEN_KEY, TOKEN_KEY, errorBody, headers, messageOf, readStored } from "./http.js";

// One refresh in flight per storage: a rotated refresh token must never be
// sent twice, and a late refusal must not clear a pair that was just stored.
const refreshesInFlight = new WeakMap();

// A sign-out must not wait long for a backend that does not answer.
const LOGOUT_TIMEOUT_MS = 5000;

/**
 * The auth component over `baseUrl` and `storage` (getItem/setItem). Every
 * operation reads the storage when it runs; nothing is kept in between.
 */
export function createAuth(baseUrl, storage) {
  const getToken = () => readStored(storage, TOKEN_KEY);
  const setToken = (jwt) => {
    storage.setItem(TOKEN_KEY, jwt);
  };
  const clearToken = () => {
    storage.setItem(TOKEN_KEY, "");
    storage.setItem(REFRESH_TOKEN_KEY, "");
  };

  // An answer without a refresh token keeps the one stored before.
  const storeTokens = (answer) => {
    setToken(answer.token);
    if (typeof answer.refresh_token === "string" && answer.refresh_token !== "") {
      storage.setItem(REFRESH_TOKEN_KEY, answer.refresh_token);
    }
  };

  const post = (path, body, token = null, signal = undefined) =>
    fetch(baseUrl + path, { method: "POST", headers: headers({ json: true, token }), body: JSON.stringify(body), signal });

  async function register(email, password, passwordConfirmation) {
    const response = await post("/api/auth/register", { email, password, password_confirmation: passwordConfirmation });
    if (!response.ok) {
      const body = await errorBody(response);
      const errors = Array.isArray(body.errors) ? body.errors.join(", ") : null;
      throw new ProxyError(messageOf(response, errors, body.error), { status: response.status });
    }
    storeTokens(await response.json());
  }

  async function login(email, password) {
    const response = await post("/api/auth/login", { email, password });
    if (!response.ok) {
      const body = await errorBody(response);
      throw new ProxyError(messageOf(response, body.error), { status: response.status });
    }
    storeTokens(await response.json());
  }

  async function refreshOnce() {
    const refreshToken = readStored(storage, REFRESH_TOKEN_KEY);
    if (!refreshToken) return null;
    let response;
    try {
      response = await post("/api/auth/refresh", { refresh_token: refreshToken });
    } catch {
      // No answer: the outage may pass, so both tokens stay for a later try.
      return null;
    }
    let answer = null;
    if (response.ok) {
      try {
        answer = await response.json();
      } catch {
        answer = null;
      }
    }
    if (!answer || typeof answer.token !== "string" || answer.token === "") {
      clearToken();
      return null;
    }
    storeTokens(answer);
    return answer;
  }

  /** Exchanges the refresh token for new tokens; the answer, or null. Never fails. */
  function refresh() {
    let pending = refreshesInFlight.get(storage);
    if (!pending) {
      pending = refreshOnce()
        .catch(() => null)
        .finally(() => refreshesInFlight.delete(storage));
      refreshesInFlight.set(storage, pending);
    }
    return pending;
  }

  /**
   * Revokes the refresh token at the backend when it can, then clears both
   * tokens. A refresh in flight is waited for first, so it can neither store
   * a new pair after the clearing nor leave its rotated token unrevoked.
   */
  async function logout() {
    await refreshesInFlight.get(storage);
    const token = getToken();
    const refreshToken = readStored(storage, REFRESH_TOKEN_KEY);
    if (token && refreshToken) {
      try {
        await post("/api/auth/logout", { refresh_token: refreshToken }, token, AbortSignal.timeout(LOGOUT_TIMEOUT_MS));
      } catch {
        // Best effort: the tokens are cleared here whatever the backend did.
      }
    }
    clearToken();
  }

  /**
   * Reads a storage that other windows also write again, when the storage can
   * (an optional `reload()` of its own); others need nothing.
   */
  async function reload() {
    await storage.reload?.();
  }

  return { register, login, refresh, logout, reload, setToken, getToken, clearToken };
}

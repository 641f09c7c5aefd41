// Where the backend lives: the app's configured backend (its --backend-url
// flag, settings file or build default, served as ./backend_settings.js), and
// the origins the bank and payment scripts are loaded from.

import { BACKEND_BASE_URL, PAYMENT_SCRIPT_ORIGIN, PLAID_LINK_SCRIPT_ORIGIN } from "./backend_settings.js";

function originOf(url) {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

/**
 * `zelk_base_url` from page storage when it names the configured backend's
 * origin, else null. Any other origin would be refused by the pages' content
 * policy, and a stale value must not shadow the setting.
 */
export function storedBaseUrl() {
  let stored = null;
  try {
    stored = globalThis.localStorage?.getItem("zelk_base_url") ?? null;
  } catch {
    stored = null;
  }
  return stored && originOf(stored) === originOf(BACKEND_BASE_URL) ? stored : null;
}

/** The backend base URL: `storedBaseUrl()` when there is one, else the configured backend's. */
export function resolveShellProxyBaseUrl() {
  return storedBaseUrl() ?? BACKEND_BASE_URL;
}

const SCRIPT_ORIGINS = { plaid: PLAID_LINK_SCRIPT_ORIGIN, payment: PAYMENT_SCRIPT_ORIGIN };

/**
 * The origin the "plaid" or "payment" script is loaded from: the setting, or,
 * when that is empty, the origin of the backend base URL in use (the backend
 * serves both scripts then). A page that talks to a backend of its own
 * choosing (the bank page) passes that base URL.
 */
export function scriptOrigin(kind, baseUrl = resolveShellProxyBaseUrl()) {
  if (!(kind in SCRIPT_ORIGINS)) throw new Error(`unknown script kind: ${kind}`);
  return SCRIPT_ORIGINS[kind] || new URL(baseUrl, globalThis.location?.href).origin;
}

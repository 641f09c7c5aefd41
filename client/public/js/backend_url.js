// Where the backend lives: the build's deployment unless page storage names
// another, and the origins the bank and payment scripts are loaded from.

import {
  PAYMENT_SCRIPT_ORIGIN,
  PLAID_LINK_SCRIPT_ORIGIN,
  SHELL_FALLBACK_PROXY_BASE_URL,
} from "./build_settings.js";

/** `zelk_base_url` from page storage when non-empty, else the build's backend base URL. */
export function resolveShellProxyBaseUrl() {
  let stored = null;
  try {
    stored = globalThis.localStorage?.getItem("zelk_base_url") ?? null;
  } catch {
    stored = null;
  }
  return stored || SHELL_FALLBACK_PROXY_BASE_URL;
}

const SCRIPT_ORIGINS = { plaid: PLAID_LINK_SCRIPT_ORIGIN, payment: PAYMENT_SCRIPT_ORIGIN };

/**
 * The origin the "plaid" or "payment" script is loaded from: the build setting,
 * or, when that is empty, the origin of the backend base URL in use (the
 * backend serves both scripts then). A page that talks to a backend of its own
 * choosing (the bank page) passes that base URL.
 */
export function scriptOrigin(kind, baseUrl = resolveShellProxyBaseUrl()) {
  if (!(kind in SCRIPT_ORIGINS)) throw new Error(`unknown script kind: ${kind}`);
  return SCRIPT_ORIGINS[kind] || new URL(baseUrl, globalThis.location?.href).origin;
}

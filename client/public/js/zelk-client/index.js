// The backend client: auth, signing keys, capability calls, price queries and
// usage, all over one base URL and one storage.

import { createAuth } from "./auth.js";
import { createKeys } from "./keys.js";
import { createInvoke, createQuote } from "./invoke.js";
import { createUsage } from "./usage.js";

export { ProxyError, InsufficientBalanceError } from "./errors.js";
export { createAuth, createKeys };

// Tokens and keys are secrets and never go to page storage: a client given no
// storage keeps them in this page's memory, shared by every such client.
const pageMemory = new Map();
const memoryStorage = {
  getItem: (key) => (pageMemory.has(key) ? pageMemory.get(key) : null),
  setItem: (key, value) => {
    pageMemory.set(key, String(value));
  },
};

/**
 * A client over `baseUrl` (absolute, no trailing slash) and `storage`
 * (getItem/setItem; this page's memory by default; an optional async
 * `reload()` when other windows write it too). Its state lives in the storage.
 */
export function createClient({ baseUrl, storage = memoryStorage } = {}) {
  if (!baseUrl) throw new Error("createClient needs a baseUrl");
  const auth = createAuth(baseUrl, storage);
  const keys = createKeys(storage);
  const invoke = createInvoke(baseUrl, auth, keys);
  const quote = createQuote(baseUrl, auth);
  const usage = createUsage(baseUrl, auth);
  return { auth, keys, invoke, quote, usage };
}

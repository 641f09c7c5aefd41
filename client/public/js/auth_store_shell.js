// The session store of the desktop shell: the access token, the refresh token
// and the signing key pair, kept in the credential store as one JSON map and
// served synchronously from a per-page cache. Secrets never go to page storage,
// a plain file or the console.

import { appDataDir, exists, join, readCredential, readFile, remove, replaceCredential } from "./vendor/shell-bindings.js";
import { decodeTokenPayload, isTokenValid } from "./session_token.js";
import { createAuth } from "./zelk-client/index.js";
import { getProxyBaseUrl } from "./zelk/proxy-client.js";

export { isTokenValid };

// A session file of an earlier version; its content moves into the credential store.
const SESSION_FILE = "auth.json";

let cache = {};
let hydrated = false;
let writes = Promise.resolve();
// Counts this page's changes, so a reload never drops one made while it reads.
let changes = 0;

// Messages name what failed and never quote the stored text: it holds secrets.
const warn = (what, error) => console.warn(`[auth_store_shell] ${what}:`, error?.message ?? String(error));

/** The map of a stored JSON object; only text values count. */
function parseMap(text) {
  if (text.trim() === "") return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("the stored session is not JSON");
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("the stored session is not a JSON object");
  return Object.fromEntries(Object.entries(value).filter(([, entry]) => typeof entry === "string"));
}

// Reads the session file into a map, stores it in the credential store and only
// then removes the file, so a failed write leaves the file for the next start.
async function moveSessionFile() {
  const path = await join(await appDataDir(), SESSION_FILE);
  if (!(await exists(path))) return {};
  let text;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(await readFile(path));
  } catch (error) {
    throw new Error(`the session file cannot be read (${error instanceof TypeError ? "not UTF-8" : error.message})`);
  }
  const map = parseMap(text);
  await replaceCredential(JSON.stringify(map));
  await removeSessionFile(path);
  return map;
}

// A start that ended between storing the moved map and removing the file
// leaves the file behind; the credential store already holds the session, so
// the file would only keep its secrets on disk.
async function removeLeftSessionFile() {
  try {
    const path = await join(await appDataDir(), SESSION_FILE);
    if (await exists(path)) await removeSessionFile(path);
  } catch (error) {
    warn("could not look for a left session file", error);
  }
}

async function removeSessionFile(path) {
  try {
    await remove(path);
  } catch (error) {
    warn("could not remove the moved session file", error);
  }
}

export const authStoreShell = {
  /** Loads the map into the cache; never fails (a failure leaves an empty cache). */
  async hydrate() {
    let map = {};
    try {
      const stored = await readCredential();
      if (stored === null || stored === undefined) {
        map = await moveSessionFile();
      } else {
        map = parseMap(stored);
        await removeLeftSessionFile();
      }
    } catch (error) {
      warn("could not load the session", error);
      map = {};
    }
    cache = map;
    hydrated = true;
  },

  /** The cached text under key, or null. */
  getItem(key) {
    if (!hydrated) console.warn("[auth_store_shell] getItem before hydrate()");
    return Object.hasOwn(cache, key) ? cache[key] : null;
  },

  /**
   * Sets the value at once and queues the persisting of the whole map. The
   * returned promise settles when this write and every earlier one have
   * landed; it never fails.
   */
  setItem(key, value) {
    if (!hydrated) console.warn("[auth_store_shell] setItem before hydrate()");
    cache[key] = String(value);
    return persist();
  },

  /**
   * Reads the credential store again for what another window stored (the bank
   * window rotates the tokens when it refreshes them). This page's own writes
   * land first; a value set while the read runs is kept. Never fails.
   */
  async reload() {
    const before = changes;
    await writes;
    try {
      const stored = await readCredential();
      if (stored === null || stored === undefined || changes !== before) return;
      cache = parseMap(stored);
    } catch (error) {
      warn("could not read the session again", error);
    }
  },

  /** Empties the map, in this page and in the credential store; settles when that has landed. */
  clear() {
    cache = {};
    return persist();
  },

  /** Settles when every write queued so far has landed (or failed). */
  settled() {
    return writes;
  },
};

// Each job writes the map as it is when the job runs, after the one before it.
function persist() {
  changes += 1;
  writes = writes.then(() => replaceCredential(JSON.stringify(cache))).catch((error) => warn("could not store the session", error));
  return writes;
}

/**
 * Restores the session at start: a valid access token is kept; otherwise the
 * refresh token is exchanged once. Never fails: a backend that cannot be reached
 * leaves both tokens stored, a refusal clears them.
 */
export async function restoreShellSession() {
  await authStoreShell.hydrate();
  if (isTokenValid(authStoreShell.getItem("zelk_token"))) return;
  let answer = null;
  try {
    answer = await createAuth(getProxyBaseUrl(), authStoreShell).refresh();
  } catch (error) {
    warn("session refresh failed", error);
  }
  if (!answer) return;
  // A rotated refresh token that never lands would be refused at the next start.
  await authStoreShell.settled();
  const payload = decodeTokenPayload(answer.token);
  if (payload) localStorage.setItem("zelk_user", JSON.stringify({ id: payload.actor_id }));
}

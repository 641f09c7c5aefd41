// The result of a bank link as it travels between the bank page and the main
// window: the deep-link form, its one-time state value, and the checks a
// result passes before anything of it is stored. No DOM and no native calls
// here, so it runs in both contexts of the bank page and in the main window.

export const LINK_SUCCESS = "plaid-link-success";
export const LINK_EXIT = "plaid-link-exit";
export const LINK_BILLING = "plaid-link-billing";

export const APP_SCHEME = "tallyfern";

// Page-storage key of the state value of the latest hand-off to the browser.
export const LINK_STATE_KEY = "plaid_link_state";

// A real result is a few kilobytes; anything far larger is not one of ours.
export const MAX_LINK_DATA_LENGTH = 64 * 1024;
const MAX_ACCOUNTS = 500;
const MAX_TEXT_LENGTH = 1024;

const ACCOUNT_TEXTS = ["name", "official_name", "account_type", "subtype", "mask"];
const ACCOUNT_NUMBERS = ["current_balance", "available_balance"];

/** A fresh one-time value for one hand-off: 32 random bytes as base64url text. */
export function newLinkState() {
  return toBase64Url(crypto.getRandomValues(new Uint8Array(32)));
}

/**
 * The deep link that returns `type` to the app: "tallyfern://" and the action;
 * a success also carries `data` (the result as base64url JSON) and the state
 * value of the hand-off it ends.
 */
export function deepLinkFor(type, result, state) {
  const link = `${APP_SCHEME}://${type}`;
  if (type !== LINK_SUCCESS) return link;
  const { external_id, institution_name, accounts } = result;
  const query = new URLSearchParams({ data: encodeLinkData({ external_id, institution_name, accounts }) });
  if (state) query.set("state", state);
  return `${link}?${query}`;
}

export function encodeLinkData(result) {
  return toBase64Url(new TextEncoder().encode(JSON.stringify(result)));
}

/**
 * The result a success link carries, checked member by member. Throws when
 * the text is too long, is not base64url of UTF-8 JSON, or the JSON is not a
 * link result; members other than the known ones are dropped.
 */
export function readLinkData(data) {
  if (data.length > MAX_LINK_DATA_LENGTH) throw new Error(`link data longer than ${MAX_LINK_DATA_LENGTH} characters`);
  if (!/^[A-Za-z0-9_-]*$/.test(data)) throw new Error("link data is not base64url text");
  const bytes = fromBase64Url(data);
  const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  return checkLinkResult(JSON.parse(text));
}

/** The known members of a link result, or an error naming the first member that is wrong. */
export function checkLinkResult(value) {
  if (!isRecord(value)) throw new Error("link result is not an object");
  const externalId = value.external_id;
  if (typeof externalId !== "string" || externalId === "" || externalId.length > MAX_TEXT_LENGTH) {
    throw new Error("link result has no valid external_id");
  }
  const result = { external_id: externalId, institution_name: optionalText(value, "institution_name") ?? null };
  const accounts = value.accounts ?? [];
  if (!Array.isArray(accounts) || accounts.length > MAX_ACCOUNTS) throw new Error("link result accounts is not a list");
  result.accounts = accounts.map(checkAccount);
  return result;
}

// Internal

function checkAccount(account, index) {
  if (!isRecord(account)) throw new Error(`account ${index} is not an object`);
  const id = account.plaid_account_id;
  if (typeof id !== "string" || id === "" || id.length > MAX_TEXT_LENGTH) {
    throw new Error(`account ${index} has no valid plaid_account_id`);
  }
  const checked = { plaid_account_id: id };
  for (const name of ACCOUNT_TEXTS) checked[name] = optionalText(account, name, index) ?? null;
  for (const name of ACCOUNT_NUMBERS) {
    const number = account[name] ?? null;
    if (number !== null && !Number.isFinite(number)) throw new Error(`account ${index} ${name} is not a number`);
    checked[name] = number;
  }
  return checked;
}

function optionalText(record, name, index) {
  const text = record[name] ?? null;
  if (text !== null && (typeof text !== "string" || text.length > MAX_TEXT_LENGTH)) {
    throw new Error(`${index === undefined ? "link result" : `account ${index}`} ${name} is not a text`);
  }
  return text;
}

function isRecord(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  const binary = atob(base64 + "=".repeat((4 - (base64.length % 4)) % 4));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

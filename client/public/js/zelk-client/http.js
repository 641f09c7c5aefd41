// Request plumbing shared by the parts of the backend client.

export const TOKEN_KEY = "zelk_token";
export const REFRESH_TOKEN_KEY = "zelk_refresh_token";
export const KEYPAIR_KEY = "zelk_keypair";

/** The text stored under key, or null when it is absent or empty. */
export function readStored(storage, key) {
  const value = storage.getItem(key);
  return value === null || value === undefined || value === "" ? null : value;
}

/** Request headers: JSON when a body goes along, Bearer when a token is stored. */
export function headers({ json = false, token = null } = {}) {
  const result = {};
  if (json) result["Content-Type"] = "application/json";
  if (token) result.Authorization = `Bearer ${token}`;
  return result;
}

/** The JSON body of an error answer; a body that is not a JSON object counts as empty. */
export async function errorBody(response) {
  try {
    const body = await response.json();
    return body && typeof body === "object" && !Array.isArray(body) ? body : {};
  } catch {
    return {};
  }
}

/** The first non-empty text among the candidates, else the answer's reason phrase. */
export function messageOf(response, ...candidates) {
  for (const candidate of candidates) {
    if (typeof candidate === "string" && candidate !== "") return candidate;
  }
  return response.statusText || `HTTP ${response.status}`;
}

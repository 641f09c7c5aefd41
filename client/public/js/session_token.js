// Reading access tokens (JWTs) without verifying them: the backend verifies;
// the pages only need the expiry and the user id.

/** The JSON payload of a JWT, or null when it cannot be decoded. */
export function decodeTokenPayload(jwt) {
  if (typeof jwt !== "string" || jwt === "") return null;
  const segment = jwt.split(".")[1];
  if (!segment) return null;
  try {
    const base64 = segment.replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (ch) => ch.charCodeAt(0));
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    return null;
  }
}

/** True only while the token's `exp` (seconds) lies after `now` (milliseconds); no skew margin. */
export function isTokenValid(jwt, now = Date.now()) {
  const exp = decodeTokenPayload(jwt)?.exp;
  return typeof exp === "number" && exp * 1000 > now;
}

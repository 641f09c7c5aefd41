// The signing key pair: Ed25519 through Web Crypto, kept in the caller's
// storage as JSON Web Keys.

import { KEYPAIR_KEY, readStored } from "./http.js";

const ALGORITHM = { name: "Ed25519" };

const base64FromBytes = (bytes) => {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
};

// JWK members are base64url without padding; the wire wants standard base64.
const base64FromBase64Url = (text) => {
  const base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  return base64 + "=".repeat((4 - (base64.length % 4)) % 4);
};

/** The key component over `storage`. */
export function createKeys(storage) {
  // The stored pair, or null when none is stored or it cannot be read.
  const storedPair = () => {
    const text = readStored(storage, KEYPAIR_KEY);
    if (!text) return null;
    try {
      const pair = JSON.parse(text);
      return pair?.privateJwk && pair?.publicJwk ? pair : null;
    } catch {
      return null;
    }
  };

  async function generate() {
    const pair = await crypto.subtle.generateKey(ALGORITHM, true, ["sign", "verify"]);
    const [privateJwk, publicJwk] = await Promise.all([
      crypto.subtle.exportKey("jwk", pair.privateKey),
      crypto.subtle.exportKey("jwk", pair.publicKey),
    ]);
    storage.setItem(KEYPAIR_KEY, JSON.stringify({ privateJwk, publicJwk }));
  }

  const exists = () => storedPair() !== null;

  /** Standard base64 of the 32 raw public key bytes, or null. */
  function publicKey() {
    const x = storedPair()?.publicJwk?.x;
    return typeof x === "string" ? base64FromBase64Url(x) : null;
  }

  const clear = () => {
    storage.setItem(KEYPAIR_KEY, "");
  };

  /** Standard base64 of the 64-byte signature over the UTF-8 bytes of `message`. */
  async function sign(message) {
    const pair = storedPair();
    if (!pair) throw new Error("No keypair found. Call keys.generate() first.");
    const key = await crypto.subtle.importKey("jwk", pair.privateJwk, ALGORITHM, false, ["sign"]);
    const signature = await crypto.subtle.sign(ALGORITHM, key, new TextEncoder().encode(message));
    return base64FromBytes(new Uint8Array(signature));
  }

  return { generate, exists, publicKey, clear, sign };
}

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync, sign } from "node:crypto";

import { startBackend, invoke, registerUser, request } from "../lib/backend_server.js";

let server;
let user;
before(async () => {
  server = await startBackend();
  user = await registerUser(server.baseUrl);
});
after(() => server?.stop());

const keys = generateKeyPairSync("ed25519");
const otherKeys = generateKeyPairSync("ed25519");
const rawPublicKey = (pair) => pair.publicKey.export({ format: "jwk" }).x;
const publicKeyOf = (pair) => Buffer.from(rawPublicKey(pair), "base64url").toString("base64");

// What the app's client does: sign "capability:" plus the payload's
// JSON.stringify text, with the envelope sent as JSON.stringify too.
function signatureFor(capability, payload, pair = keys) {
  const value = sign(null, Buffer.from(`${capability}:${JSON.stringify(payload)}`, "utf8"), pair.privateKey);
  return { algorithm: "ed25519", public_key: publicKeyOf(pair), value: value.toString("base64") };
}

test("signed calls verify over the payload exactly as the client wrote it", async () => {
  const payloads = [
    {},
    { limit: 5 },
    // Member order, escapes, non-ASCII text and numbers as JSON.stringify writes them.
    { z: 1, a: [1.5, 1e-7, 2e21, -0.1], text: 'quote " slash \\ tab \t é 😀 \u0001', nested: { b: null, a: true } },
  ];
  for (const payload of payloads) {
    const answer = await invoke(server.baseUrl, user.token, "get_balance", payload, signatureFor("get_balance", payload));
    assert.equal(answer.status, 200, JSON.stringify(payload));
    assert.equal(answer.body.status, "success");
  }
});

test("a signature that does not verify is refused before anything runs or is charged", async () => {
  const payload = { limit: 5 };
  const good = signatureFor("get_usage_logs", payload);
  const cases = [
    ["payload changed after signing", { limit: 6 }, good],
    ["signed for another capability", payload, signatureFor("get_balance", payload)],
    ["another key", payload, { ...good, public_key: publicKeyOf(otherKeys) }],
    ["other algorithm", payload, { ...good, algorithm: "rsa" }],
    ["key not base64", payload, { ...good, public_key: "***" }],
    ["key too short", payload, { ...good, public_key: Buffer.alloc(31).toString("base64") }],
    ["value too short", payload, { ...good, value: Buffer.alloc(63).toString("base64") }],
    ["value missing", payload, { algorithm: "ed25519", public_key: good.public_key }],
    ["not an object", payload, "signed"],
    ["null", payload, null],
  ];
  for (const [name, sent, signature] of cases) {
    const answer = await request(server.baseUrl, "/api/capability", {
      method: "POST",
      token: user.token,
      body: { capability: "get_usage_logs", payload: sent, signature },
    });
    assert.equal(answer.status, 401, name);
    assert.equal(answer.body.code, "invalid_signature", name);
    assert.equal(answer.body.total_charged_cents, 0, name);
  }
  const log = await request(server.baseUrl, "/api/usage/log?status=invalid_signature", { token: user.token });
  assert.equal(log.body.total, cases.length);
});

test("the signed text is the payload's own bytes, even with white space the client did not add", async () => {
  const payload = { limit: 5, b: "x" };
  const spaced = '{ "limit" : 5 ,\n "b":"x" }';
  const value = sign(null, Buffer.from(`get_balance:${spaced}`), keys.privateKey).toString("base64");
  const signature = { algorithm: "ed25519", public_key: publicKeyOf(keys), value };
  const body = `{"capability":"get_balance","payload":${spaced},"signature":${JSON.stringify(signature)}}`;
  const answer = await request(server.baseUrl, "/api/capability", { method: "POST", token: user.token, body });
  assert.equal(answer.status, 200);

  // The compact form of the same payload is a different text.
  const compact = signatureFor("get_balance", payload);
  const mismatch = `{"capability":"get_balance","payload":${spaced},"signature":${JSON.stringify(compact)}}`;
  const refused = await request(server.baseUrl, "/api/capability", { method: "POST", token: user.token, body: mismatch });
  assert.equal(refused.status, 401);
});

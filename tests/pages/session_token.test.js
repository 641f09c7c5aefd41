import { test } from "node:test";
import assert from "node:assert/strict";

import { isTokenValid, decodeTokenPayload } from "../../client/public/js/session_token.js";

const segment = (text) => Buffer.from(text).toString("base64url");
const token = (payload) => `${segment('{"alg":"EdDSA"}')}.${segment(payload)}.sig`;

const NOW = 1_750_000_000_000;

test("a token is valid only while its exp lies ahead of now", () => {
  const table = [
    [token(`{"exp":${NOW / 1000 + 1}}`), true],
    [token(`{"exp":${NOW / 1000}}`), false],
    [token(`{"exp":${NOW / 1000 - 1}}`), false],
    [token(`{"exp":"${NOW / 1000 + 60}"}`), false],
    [token(`{"actor_id":4}`), false],
    [token("not json"), false],
    [token("null"), false],
    ["no-second-segment", false],
    ["a.!!!.c", false],
    ["", false],
    [null, false],
    [undefined, false],
  ];
  for (const [jwt, valid] of table) assert.equal(isTokenValid(jwt, NOW), valid, String(jwt));
});

test("payloads in base64url with '-' or '_' and without padding decode to UTF-8 JSON", () => {
  // "é" and "?>" push "-" and "_" into the encoding; the length leaves padding off.
  const payload = `{"exp":${NOW / 1000 + 1},"n":"é?>?>~"}`;
  const jwt = token(payload);
  assert.match(jwt.split(".")[1], /[-_]/);
  assert.doesNotMatch(jwt, /=/);
  assert.equal(decodeTokenPayload(jwt).n, "é?>?>~");
  assert.equal(isTokenValid(jwt, NOW), true);
});

test("a payload that is not UTF-8 cannot be read", () => {
  const jwt = `x.${Buffer.from([0x7b, 0xff, 0x7d]).toString("base64url")}.y`;
  assert.equal(decodeTokenPayload(jwt), null);
});

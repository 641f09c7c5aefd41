import { test } from "node:test";
import assert from "node:assert/strict";

import { BACKEND_BASE_URL } from "../../client/public/js/backend_settings.js";

const stored = new Map();
globalThis.localStorage = {
  getItem: (key) => (stored.has(key) ? stored.get(key) : null),
};
const { resolveShellProxyBaseUrl, scriptOrigin, storedBaseUrl } = await import("../../client/public/js/backend_url.js");

test("page storage names the backend only on the configured backend's origin; the scripts follow that origin", () => {
  const origin = new URL(BACKEND_BASE_URL).origin;
  // stored value, the value honoured (null: the configured backend is used)
  const table = [
    [null, null],
    ["", null],
    [`${origin}/nowhere`, `${origin}/nowhere`],
    // Another port of the same host, another host, another scheme: a stale or planted value.
    ["http://127.0.0.1:1", null],
    ["https://zelk.example.test/base", null],
    [origin.replace("http:", "https:"), null],
    ["/relative", null],
    ["not a url", null],
  ];
  for (const [value, honoured] of table) {
    stored.clear();
    if (value !== null) stored.set("zelk_base_url", value);
    assert.equal(storedBaseUrl(), honoured, String(value));
    assert.equal(resolveShellProxyBaseUrl(), honoured ?? BACKEND_BASE_URL, String(value));
    assert.deepEqual([scriptOrigin("plaid"), scriptOrigin("payment")], [origin, origin], String(value));
  }
  assert.throws(() => scriptOrigin("other"), /unknown script kind/);
});

test("page storage that cannot be read leaves the configured backend", () => {
  globalThis.localStorage = {
    getItem: () => {
      throw new Error("SecurityError");
    },
  };
  assert.equal(resolveShellProxyBaseUrl(), BACKEND_BASE_URL);
});

import { test } from "node:test";
import assert from "node:assert/strict";

import { inAppPath, pathAfterSignIn, signInPageFor } from "../../client/public/js/sign_in_return.js";

test("only a page of the app's own route table counts as a way back", () => {
  const table = [
    // text, the in-app path it names (null: none)
    ["/billing", "/billing"],
    ["/budgets/2025-03", "/budgets/2025-03"],
    ["/transactions?month=2025-03&q=caf%C3%A9", "/transactions?month=2025-03&q=caf%C3%A9"],
    ["/accounts#top", "/accounts"],
    ["/", "/"],
    ["/no/such/page", null],
    ["/auth.html", null],
    ["//evil.example/billing", null],
    ["/\\evil.example/billing", null],
    ["https://evil.example/billing", null],
    ["javascript:alert(1)", null],
    ["billing", null],
    ["/billing\n", null],
    ["", null],
    [null, null],
  ];
  for (const [text, path] of table) assert.equal(inAppPath(text), path, JSON.stringify(text));
});

test("the sign-in page's address carries the way back, and a sign-in follows it only to a page of the app", () => {
  const table = [
    // the page the session ended on, the sign-in page's address, where the sign-in leads
    ["/billing", "/auth.html?return=%2Fbilling", "/billing"],
    ["/transactions?month=2025-03", "/auth.html?return=%2Ftransactions%3Fmonth%3D2025-03", "/transactions?month=2025-03"],
    ["/", "/auth.html", "/"],
    ["/auth.html?return=%2Fbilling", "/auth.html", "/"],
  ];
  for (const [from, address, after] of table) {
    assert.equal(signInPageFor(from), address, from);
    assert.equal(pathAfterSignIn(new URL(address, "app://localhost").search), after, from);
  }
  for (const search of ["?return=%2F%2Fevil.example", "?return=https%3A%2F%2Fevil.example%2F", "?return=", "", "?other=%2Fbilling"]) {
    assert.equal(pathAfterSignIn(search), "/", search);
  }
});

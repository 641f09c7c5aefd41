// The sandbox bank behind the "plaid" capabilities, driven the way the app's
// bank pages and Link's stand-in script drive it, with sandbox control for
// changes at the bank.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startBackend, request, invoke, registerUser, LOOPBACK_PAGE_URL as REDIRECT_URI } from "../lib/backend_server.js";

const PAGE_LIMIT = 100;

let server;
before(async () => {
  server = await startBackend();
});
after(async () => {
  await server?.stop();
});

const call = (user, capability, payload) => invoke(server.baseUrl, user.token, capability, payload);
const post = (path, body) => request(server.baseUrl, path, { method: "POST", body });
const balanceOf = async (user) => (await call(user, "get_balance", {})).body.balance_dollars;

async function linkToken(user) {
  const answer = await call(user, "link_session", { products: ["transactions"], redirect_uri: REDIRECT_URI });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body.link_token;
}

const connect = (user, institutionId) => server.connectBank(user, { institutionId });

// Syncs until has_more is false; every page holds at most 100 changes.
async function syncAll(user, externalId, cursor) {
  const seen = { added: [], modified: [], removed: [], pages: 0, cursor };
  for (;;) {
    const payload = seen.cursor ? { external_id: externalId, cursor: seen.cursor } : { external_id: externalId };
    const answer = await call(user, "sync_transactions", payload);
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    const { added, modified, removed, next_cursor, has_more } = answer.body;
    assert.ok(added.length + modified.length + removed.length <= PAGE_LIMIT);
    assert.equal(typeof next_cursor, "string");
    assert.ok(next_cursor.length > 0);
    seen.added.push(...added);
    seen.modified.push(...modified);
    seen.removed.push(...removed);
    seen.pages += 1;
    seen.cursor = next_cursor;
    if (!has_more) return seen;
  }
}

test("link sessions send the browser back only to loopback http addresses", async () => {
  const user = await registerUser(server.baseUrl);
  const cases = [
    [REDIRECT_URI, 200],
    ["http://localhost:8080/banks-link.html?x=1", 200],
    ["http://127.0.0.1/", 200],
    ["https://127.0.0.1:47629/plaid_link_window.html", 400],
    ["http://example.com/plaid_link_window.html", 400],
    ["http://127.0.0.1.example.com/", 400],
    ["http://user@127.0.0.1/", 400],
    ["http://127.0.0.1:99999/", 400],
    ["http://127.0.0.1:47629/page#fragment", 400],
    ["http://127.0.0.1:47629/a b", 400],
    ["javascript:alert(1)", 400],
    ["", 400],
    [47629, 400],
  ];
  for (const [redirectUri, status] of cases) {
    const answer = await call(user, "link_session", { products: ["transactions"], redirect_uri: redirectUri });
    assert.equal(answer.status, status, String(redirectUri));
    if (status === 200) {
      assert.match(answer.body.link_token, /^link-sandbox-/);
      assert.ok(Date.parse(answer.body.expiration) > Date.now());
    } else {
      assert.equal(typeof answer.body.error, "string");
    }
  }
  for (const products of [undefined, "transactions", [], ["auth"]]) {
    const answer = await call(user, "link_session", { products, redirect_uri: REDIRECT_URI });
    assert.equal(answer.status, 400, JSON.stringify(products));
  }
});

test("Link signs in with the sandbox credentials and its public token is used once, by its own user", async () => {
  const owner = await registerUser(server.baseUrl);
  const other = await registerUser(server.baseUrl);
  const link_token = await linkToken(owner);

  const opened = await post("/link/api/open", { link_token });
  assert.equal(opened.status, 200);
  assert.deepEqual(
    opened.body.institutions.map((institution) => [institution.name, institution.oauth]),
    [["Fernbank", false], ["Meadow Credit Union", false], ["Harbor Savings (OAuth)", true]],
  );

  const signIns = [
    [{ institution_id: "ins_meadow", username: "user_good", password: "wrong" }, 400, "INVALID_CREDENTIALS"],
    [{ institution_id: "ins_meadow", username: "someone", password: "pass_good" }, 400, "INVALID_CREDENTIALS"],
    [{ institution_id: "ins_harbor", username: "user_good", password: "pass_good" }, 400, "INVALID_INSTITUTION"],
    [{ institution_id: "ins_nowhere", username: "user_good", password: "pass_good" }, 400, "INVALID_INSTITUTION"],
    [{ institution_id: "ins_meadow", username: "user_good", password: "pass_good", link_token: "link-x" }, 400, "INVALID_LINK_TOKEN"],
  ];
  for (const [body, status, code] of signIns) {
    const answer = await post("/link/api/login", { link_token, ...body });
    assert.equal(answer.status, status, JSON.stringify(body));
    assert.equal(answer.body.code, code);
  }
  const signedIn = await post("/link/api/login", {
    link_token, institution_id: "ins_meadow", username: "user_good", password: "pass_good",
  });
  assert.equal(signedIn.status, 200);
  assert.deepEqual(signedIn.body.institution, { name: "Meadow Credit Union", institution_id: "ins_meadow" });
  const { public_token } = signedIn.body;

  const exchange = (user, token) => call(user, "exchange_token", { public_token: token, institution_name: "x", item_type: "depository" });
  const before = await balanceOf(other);
  assert.equal((await exchange(other, public_token)).body.code, "invalid_public_token");
  assert.equal(await balanceOf(other), before);
  const first = await exchange(owner, public_token);
  assert.equal(first.status, 200);
  assert.match(first.body.external_id, /^item-sandbox-/);
  for (const token of [public_token, "public-sandbox-made-up", ""]) {
    assert.equal((await exchange(owner, token)).status, 400, token);
  }
});

test("an OAuth institution signs in on its own page and returns to the redirect URI", async () => {
  const user = await registerUser(server.baseUrl);
  const link_token = await linkToken(user);
  const start = (institution_id) => post("/link/api/oauth/start", { link_token, institution_id });
  assert.equal((await start("ins_fernbank")).body.code, "INVALID_INSTITUTION");

  const approveOrDeny = async (approve) => {
    const started = await start("ins_harbor");
    assert.equal(started.status, 200);
    const page = await fetch(server.baseUrl + started.body.oauth_path);
    assert.equal(page.status, 200);
    assert.match(page.headers.get("content-security-policy"), /frame-ancestors 'none'/);
    const stateId = new URL(started.body.oauth_path, server.baseUrl).searchParams.get("state");
    const shown = await post("/link/api/oauth/request", { oauth_state_id: stateId });
    assert.deepEqual([shown.body.institution_name, shown.body.decided], ["Harbor Savings (OAuth)", false]);
    const decided = await post("/link/api/oauth/decide", { oauth_state_id: stateId, approve });
    assert.equal(decided.status, 200);
    const back = new URL(decided.body.redirect_uri);
    assert.equal(back.origin + back.pathname, REDIRECT_URI);
    assert.equal(back.searchParams.get("oauth_state_id"), stateId);
    assert.equal((await post("/link/api/oauth/decide", { oauth_state_id: stateId, approve })).status, 400);
    return stateId;
  };

  const finish = (oauth_state_id, token = link_token) => post("/link/api/oauth/finish", { link_token: token, oauth_state_id });
  const approved = await approveOrDeny(true);
  assert.equal((await finish(approved, await linkToken(user))).body.code, "INVALID_OAUTH_STATE");
  const finished = await finish(approved);
  assert.equal(finished.status, 200);
  assert.equal(finished.body.institution.name, "Harbor Savings (OAuth)");
  assert.equal((await finish(approved)).body.code, "INVALID_OAUTH_STATE");
  const exchanged = await call(user, "exchange_token", { public_token: finished.body.public_token, item_type: "depository" });
  assert.equal(exchanged.status, 200);

  const denied = await approveOrDeny(false);
  assert.equal((await finish(denied)).body.code, "OAUTH_DENIED");
  assert.equal((await post("/link/api/oauth/request", { oauth_state_id: "oauth-state-made-up" })).status, 404);
});

test("an expired link token ends the flow", async () => {
  const user = await registerUser(server.baseUrl);
  const link_token = await linkToken(user);
  await server.control("bank/link_token/expire", { link_token });
  const steps = [
    ["/link/api/open", {}],
    ["/link/api/login", { institution_id: "ins_fernbank", username: "user_good", password: "pass_good" }],
    ["/link/api/oauth/start", { institution_id: "ins_harbor" }],
  ];
  for (const [path, body] of steps) {
    const answer = await post(path, { link_token, ...body });
    assert.deepEqual([answer.status, answer.body.code], [400, "INVALID_LINK_TOKEN"], path);
  }
});

test("a connection has a checking, a savings and a credit-card account", async () => {
  const user = await registerUser(server.baseUrl);
  const answer = await call(user, "get_accounts", { external_id: await connect(user) });
  assert.equal(answer.status, 200);
  assert.deepEqual(
    answer.body.accounts.map((account) => [account.account_type, account.subtype]),
    [["depository", "checking"], ["depository", "savings"], ["credit", "credit card"]],
  );
  for (const account of answer.body.accounts) {
    assert.match(account.mask, /^\d{4}$/);
    assert.match(account.official_name, /^Fernbank /);
    assert.equal(typeof account.name, "string");
    assert.equal(typeof account.current_balance, "number");
    assert.equal(typeof account.available_balance, "number");
  }
});

test("the first sync pages through months of plausible history", async () => {
  const user = await registerUser(server.baseUrl);
  const externalId = await connect(user);
  const synced = await syncAll(user, externalId);
  assert.ok(synced.pages >= 2, `pages: ${synced.pages}`);
  assert.deepEqual([synced.modified, synced.removed], [[], []]);

  const ids = new Set(synced.added.map((transaction) => transaction.plaid_transaction_id));
  assert.equal(ids.size, synced.added.length);
  const accounts = (await call(user, "get_accounts", { external_id: externalId })).body.accounts;
  const accountIds = new Set(accounts.map((account) => account.plaid_account_id));
  const dates = synced.added.map((transaction) => transaction.date).sort();
  const daysBack = (Date.now() - Date.parse(dates[0])) / 86_400_000;
  assert.ok(daysBack > 60 && daysBack < 130, `history reaches ${daysBack} days back`);
  for (const transaction of synced.added) {
    assert.ok(accountIds.has(transaction.plaid_account_id));
    assert.match(transaction.date, /^\d{4}-\d{2}-\d{2}$/);
    assert.ok(Array.isArray(transaction.category) && transaction.category.length > 0);
    assert.equal(Math.round(transaction.amount * 100) / 100, transaction.amount);
  }
  assert.ok(synced.added.some((transaction) => transaction.pending), "some pending");
  assert.ok(synced.added.some((transaction) => transaction.amount < 0 && /PAYROLL/.test(transaction.name)), "salary");
  assert.ok(synced.added.some((transaction) => transaction.merchant_name === "Starbucks" || transaction.merchant_name === "Blue Bottle Coffee"));

  // Nothing new: an empty page, and the position stays valid.
  for (let round = 0; round < 2; round += 1) {
    const again = await call(user, "sync_transactions", { external_id: externalId, cursor: synced.cursor });
    assert.equal(again.status, 200);
    assert.deepEqual([again.body.added, again.body.modified, again.body.removed, again.body.has_more], [[], [], [], false]);
  }
  const all = await call(user, "get_transactions", {
    external_id: externalId, start_date: "2000-01-01", end_date: "2100-12-31", offset: 0,
  });
  assert.equal(all.body.total_transactions, synced.added.length);
});

test("changes at the bank reach the next sync: added, modified, removed, and pending settling under a new id", async () => {
  const user = await registerUser(server.baseUrl);
  const externalId = await connect(user);
  const { cursor } = await syncAll(user, externalId);
  const bank = (action, body) => server.control(`bank/transactions/${action}`, { external_id: externalId, ...body });

  const { plaid_transaction_ids: [coffeeId, rentId, pendingId] } = await bank("add", {
    transactions: [
      { amount: 4.5, date: "2024-03-02", name: "CORNER CAFE", merchant_name: "Corner Cafe", category: ["Food and Drink", "Coffee Shop"] },
      { amount: 1200, date: "2024-03-01", name: "RENT" },
      { amount: 63.1, date: "2024-03-03", name: "GROCER", category: "Groceries", pending: true },
    ],
  });
  const step1 = await syncAll(user, externalId, cursor);
  assert.deepEqual(step1.added.map((transaction) => transaction.plaid_transaction_id), [coffeeId, rentId, pendingId]);
  assert.deepEqual(step1.added[0], {
    plaid_transaction_id: coffeeId, plaid_account_id: step1.added[0].plaid_account_id, amount: 4.5, date: "2024-03-02",
    name: "CORNER CAFE", merchant_name: "Corner Cafe", pending: false, category: ["Food and Drink", "Coffee Shop"],
  });
  assert.deepEqual([step1.added[1].merchant_name, step1.added[1].category], [null, []]);
  assert.deepEqual([step1.added[2].pending, step1.added[2].category], [true, "Groceries"]);

  await bank("modify", { plaid_transaction_id: coffeeId, amount: 5.25, date: "2024-03-04" });
  await bank("remove", { plaid_transaction_id: rentId });
  const settled = await bank("settle", { plaid_transaction_id: pendingId });
  assert.notEqual(settled.plaid_transaction_id, pendingId);

  const step2 = await syncAll(user, externalId, step1.cursor);
  assert.deepEqual(
    step2.modified.map((transaction) => [transaction.plaid_transaction_id, transaction.amount, transaction.date]),
    [[coffeeId, 5.25, "2024-03-04"]],
  );
  assert.deepEqual(step2.removed, [{ plaid_transaction_id: rentId }, { plaid_transaction_id: pendingId }]);
  assert.deepEqual(
    step2.added.map((transaction) => [transaction.plaid_transaction_id, transaction.pending, transaction.amount, transaction.name]),
    [[settled.plaid_transaction_id, false, 63.1, "GROCER"]],
  );

  const refusals = [
    ["settle", { plaid_transaction_id: settled.plaid_transaction_id }, 400],
    ["settle", { plaid_transaction_id: pendingId }, 404],
    ["remove", { plaid_transaction_id: rentId }, 404],
    ["modify", { plaid_transaction_id: coffeeId, date: "2024-02-30" }, 400],
    ["add", { transactions: [{ amount: "4.50", date: "2024-03-02", name: "x" }] }, 400],
    ["add", { transactions: [] }, 400],
    ["add", { count: 0 }, 400],
  ];
  for (const [action, body, status] of refusals) {
    const answer = await post(`/sandbox/bank/transactions/${action}`, { external_id: externalId, ...body });
    assert.equal(answer.status, status, `${action} ${JSON.stringify(body)}`);
  }
  const step3 = await syncAll(user, externalId, step2.cursor);
  assert.deepEqual([step3.added, step3.modified, step3.removed], [[], [], []]);
});

test("get_transactions pages a date range with offsets and a total", async () => {
  const user = await registerUser(server.baseUrl);
  const externalId = await connect(user);
  const bank = (body) => server.control("bank/transactions/add", { external_id: externalId, ...body });
  const many = Array.from({ length: 150 }, (_, i) => ({ amount: i + 1, date: "2003-06-15", name: `ITEM ${i}` }));
  await bank({ transactions: many });
  await bank({ transactions: [{ amount: 1, date: "2003-05-31", name: "BEFORE" }, { amount: 2, date: "2003-07-01", name: "AFTER" }] });

  const range = (offset, start_date = "2003-06-01", end_date = "2003-06-30") =>
    call(user, "get_transactions", { external_id: externalId, start_date, end_date, offset });
  const first = await range(0);
  assert.deepEqual(
    [first.body.transactions.length, first.body.has_more, first.body.next_offset, first.body.total_transactions],
    [100, true, 100, 150],
  );
  const second = await range(100);
  assert.deepEqual(
    [second.body.transactions.length, second.body.has_more, second.body.next_offset, second.body.total_transactions],
    [50, false, 150, 150],
  );
  const names = new Set([...first.body.transactions, ...second.body.transactions].map((transaction) => transaction.name));
  assert.equal(names.size, 150);
  assert.equal((await range(0, "2003-05-31", "2003-07-01")).body.total_transactions, 152);
  assert.equal((await range(0, "2003-06-15", "2003-06-15")).body.total_transactions, 150);

  const before = await balanceOf(user);
  const bad = [
    { start_date: "2003-02-30", end_date: "2003-06-30" },
    { start_date: "2003-6-01", end_date: "2003-06-30" },
    { start_date: "2003-06-30", end_date: "2003-06-01" },
    { start_date: 20030601, end_date: "2003-06-30" },
    { end_date: "2003-06-30" },
    { start_date: "2003-06-01", end_date: "2003-06-30", offset: -1 },
    { start_date: "2003-06-01", end_date: "2003-06-30", offset: 1.5 },
    { start_date: "2003-06-01", end_date: "2003-06-30", offset: "10" },
  ];
  for (const payload of bad) {
    const answer = await call(user, "get_transactions", { external_id: externalId, ...payload });
    assert.equal(answer.status, 400, JSON.stringify(payload));
    assert.equal(typeof answer.body.error, "string");
  }
  assert.equal(await balanceOf(user), before);
});

test("a connection answers only its own user, and refusals cost nothing", async () => {
  const owner = await registerUser(server.baseUrl);
  const other = await registerUser(server.baseUrl);
  const externalId = await connect(owner);
  const otherId = await connect(other);
  const { cursor } = await syncAll(owner, externalId);
  const before = await balanceOf(other);

  const cases = [
    ["get_accounts", { external_id: externalId }, 404],
    ["sync_transactions", { external_id: externalId }, 404],
    ["get_transactions", { external_id: externalId, start_date: "2020-01-01", end_date: "2030-01-01", offset: 0 }, 404],
    ["get_accounts", { external_id: "item-sandbox-made-up" }, 404],
    ["sync_transactions", { external_id: otherId, cursor }, 400],
    ["sync_transactions", { external_id: otherId, cursor: "not-a-cursor" }, 400],
    ["sync_transactions", { external_id: otherId, cursor: 12 }, 400],
    ["sync_transactions", { external_id: 12 }, 400],
    ["sync_transactions", {}, 400],
    ["exchange_token", {}, 400],
  ];
  for (const [capability, payload, status] of cases) {
    const answer = await call(other, capability, payload);
    assert.equal(answer.status, status, `${capability} ${JSON.stringify(payload)}`);
    assert.equal(typeof answer.body.error, "string");
    if (status === 404) assert.equal(answer.body.code, "not_found");
    if (capability === "sync_transactions" && payload.cursor !== undefined && status === 400) {
      assert.equal(answer.body.code, payload.cursor === 12 ? "invalid_payload" : "invalid_cursor");
    }
  }
  assert.equal(await balanceOf(other), before);
});

test("the Link script and bank control are served only as meant", async () => {
  const script = await fetch(`${server.baseUrl}/link/v2/stable/link-initialize.js`);
  assert.equal(script.status, 200);
  assert.match(script.headers.get("content-type"), /^text\/javascript/);
  assert.match(await script.text(), /window\.Plaid = \{ create \}/);

  const closed = await startBackend({ sandboxControl: false });
  try {
    for (const path of ["/sandbox/bank/public_token", "/sandbox/bank/transactions/add"]) {
      const answer = await request(closed.baseUrl, path, { method: "POST", body: {} });
      assert.equal(answer.status, 404, path);
    }
  } finally {
    await closed.stop();
  }
});

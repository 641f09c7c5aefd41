import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { startBackend, request, invoke, registerUser } from "../lib/backend_server.js";

// get_usage_logs is priced here at one cent (0.75 + 0.25) so that metering can
// be shown with the server's own capabilities; get_balance stays free and
// reads the balance without changing it.
const PRICE = { raw_cost_cents: 0.75, markup_cents: 0.25, total_charged_cents: 1 };

let server;
let pricesDir;
before(async () => {
  pricesDir = mkdtempSync(join(tmpdir(), "tallyfern-prices-"));
  const prices = join(pricesDir, "prices.json");
  writeFileSync(prices, JSON.stringify({ get_usage_logs: { raw_cost_cents: 0.75, markup_cents: 0.25 } }));
  server = await startBackend({ args: ["--prices", prices] });
});
after(async () => {
  await server?.stop();
  rmSync(pricesDir, { recursive: true, force: true });
});

const balanceOf = async (token) => (await invoke(server.baseUrl, token, "get_balance")).body.balance_dollars;
const usage = (token, query = "") => request(server.baseUrl, `/api/usage/log${query}`, { token });

test("quotes come from the prices file over the built-in prices", async () => {
  const user = await registerUser(server.baseUrl);
  const quote = (name) => request(server.baseUrl, `/api/capability/quote?capability=${encodeURIComponent(name)}`, {
    token: user.token,
  });
  const cases = [
    ["get_usage_logs", PRICE],
    ["get_balance", { raw_cost_cents: 0, markup_cents: 0, total_charged_cents: 0 }],
  ];
  for (const [name, price] of cases) {
    const answer = await quote(name);
    assert.equal(answer.status, 200, name);
    assert.deepEqual(answer.body, price, name);
  }
  const unknown = await quote("no such thing");
  assert.equal(unknown.status, 404);
  assert.equal(unknown.body.code, "unknown_capability");
  assert.equal(unknown.body.error, "Unknown capability: no such thing");
  assert.equal((await request(server.baseUrl, "/api/capability/quote", { token: user.token })).status, 400);
  assert.equal((await request(server.baseUrl, "/api/capability/quote?capability=get_balance")).status, 401);
});

test("a paid call takes its price from the balance and says so", async () => {
  const user = await registerUser(server.baseUrl);
  const answer = await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 5 });
  assert.equal(answer.status, 200);
  assert.deepEqual(
    { ...PRICE, status: "success" },
    {
      raw_cost_cents: answer.body.raw_cost_cents,
      markup_cents: answer.body.markup_cents,
      total_charged_cents: answer.body.total_charged_cents,
      status: answer.body.status,
    },
  );
  assert.equal(await balanceOf(user.token), 0.99);

  const free = await invoke(server.baseUrl, user.token, "get_balance");
  assert.equal(free.body.total_charged_cents, 0);
  assert.equal(free.body.status, "success");
});

test("a balance that does not cover the price answers 402, runs nothing and charges nothing", async () => {
  const user = await registerUser(server.baseUrl);
  await server.control("balance", { email: user.email, balance_cents: 0.5 });
  const answer = await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 5 });
  assert.equal(answer.status, 402);
  assert.deepEqual(answer.body, {
    error: "Insufficient balance",
    code: "insufficient_balance",
    raw_cost_cents: 0.75,
    markup_cents: 0.25,
    total_charged_cents: 0,
    status: "insufficient_balance",
  });
  assert.equal(await balanceOf(user.token), 0.005);
  const log = await usage(user.token, "?capability=get_usage_logs");
  assert.equal(log.body.total, 1);
  assert.equal(log.body.records[0].status, "insufficient_balance");
  assert.equal(log.body.records[0].total_charged_cents, 0);
});

test("fifty calls at once against a balance for ten charge exactly ten", async () => {
  const cases = [
    ["get_usage_logs", 1, async () => ({ limit: 1 })],
    ["get_accounts", 0.15, async (user) => ({ external_id: await server.connectBank(user) })],
  ];
  for (const [capability, price, payloadFor] of cases) {
    const user = await registerUser(server.baseUrl);
    const payload = await payloadFor(user);
    await server.control("balance", { email: user.email, balance_cents: price * 10 });
    const answers = await Promise.all(
      Array.from({ length: 50 }, () => invoke(server.baseUrl, user.token, capability, payload)),
    );
    const statuses = answers.map((answer) => answer.status);
    assert.equal(statuses.filter((status) => status === 200).length, 10, capability);
    assert.equal(statuses.filter((status) => status === 402).length, 40, capability);
    assert.equal(await balanceOf(user.token), 0, capability);
    const summary = await request(server.baseUrl, "/api/usage/summary", { token: user.token });
    assert.equal(summary.body.this_month_total_cents, price * 10, capability);
  }
});

test("a call that fails gets its charge back and is logged as failed", async () => {
  const user = await registerUser(server.baseUrl);
  const answer = await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 0 });
  assert.equal(answer.status, 400);
  assert.equal(answer.body.code, "invalid_request");
  assert.equal(answer.body.total_charged_cents, 0);
  assert.equal(answer.body.status, "failed");
  assert.equal(await balanceOf(user.token), 1);
  const log = await usage(user.token, "?status=failed");
  assert.equal(log.body.total, 1);
  assert.match(log.body.records[0].error, /limit/);
});

test("the usage log pages newest first and filters by capability, provider, status and date", async () => {
  const user = await registerUser(server.baseUrl);
  await server.control("balance", { email: user.email, balance_cents: 3 });
  for (let call = 0; call < 26; call++) await invoke(server.baseUrl, user.token, "get_balance");
  for (let call = 0; call < 4; call++) await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 1 });

  const first = await usage(user.token);
  assert.equal(first.body.total, 30);
  assert.equal(first.body.pages, 2);
  assert.equal(first.body.page, 1);
  assert.equal(first.body.records.length, 25);
  assert.equal(first.body.records[0].capability, "get_usage_logs");
  assert.equal(first.body.records[0].status, "insufficient_balance");
  const ids = first.body.records.map((record) => record.id);
  assert.deepEqual(ids, [...ids].sort((a, b) => b - a));
  const second = await usage(user.token, "?page=2");
  assert.equal(second.body.records.length, 5);
  assert.equal((await usage(user.token, "?page=3")).body.records.length, 0);

  const today = new Date().toISOString().slice(0, 10);
  const tomorrow = new Date(Date.now() + 86_400_000).toISOString().slice(0, 10);
  const filters = [
    ["?capability=get_usage_logs", 4],
    ["?capability=get_usage_logs&status=success", 3],
    ["?status=insufficient_balance", 1],
    ["?provider=zelk", 30],
    ["?provider=plaid", 0],
    [`?start_date=${today}`, 30],
    [`?start_date=${tomorrow}`, 0],
    ["?capability=&status=&page=1", 30],
  ];
  for (const [query, total] of filters) assert.equal((await usage(user.token, query)).body.total, total, query);

  for (const query of ["?start_date=2026-02-30", "?start_date=yesterday", "?start_date=2026-1-01", "?page=0", "?page=x", "?page=-1"]) {
    const answer = await usage(user.token, query);
    assert.equal(answer.status, 400, query);
    assert.equal(typeof answer.body.error, "string", query);
  }

  const other = await registerUser(server.baseUrl);
  assert.equal((await usage(other.token)).body.total, 0);
});

test("the summary adds up this month's charges by capability, provider and month", async () => {
  const user = await registerUser(server.baseUrl);
  for (let call = 0; call < 3; call++) await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 1 });
  await invoke(server.baseUrl, user.token, "get_balance");
  const { body } = await request(server.baseUrl, "/api/usage/summary", { token: user.token });
  assert.equal(body.this_month_total_cents, 3);
  assert.equal(body.this_month_raw_cost_cents, 2.25);
  assert.equal(body.this_month_markup_cents, 0.75);
  assert.equal(body.all_time_total_cents, 3);
  assert.equal(body.call_count_this_month, 4);
  assert.deepEqual(body.breakdown_by_capability, [
    { capability: "get_usage_logs", call_count: 3, total_cents: 3 },
    { capability: "get_balance", call_count: 1, total_cents: 0 },
  ]);
  assert.deepEqual(body.breakdown_by_provider, [{ provider: "zelk", call_count: 4, total_cents: 3 }]);
  assert.equal(body.last_12_months.length, 12);
  assert.deepEqual(body.last_12_months.at(-1), {
    month: new Date().toISOString().slice(0, 7),
    call_count: 4,
    total_cents: 3,
  });
  assert.ok(body.last_12_months.slice(0, -1).every((month) => month.call_count === 0));
});

test("get_usage_logs lists paid calls only, so free calls never fill the billing page", async () => {
  const user = await registerUser(server.baseUrl);
  for (let call = 0; call < 3; call++) await invoke(server.baseUrl, user.token, "get_balance");
  const first = await invoke(server.baseUrl, user.token, "get_usage_logs", { limit: 50 });
  // A call reads the log while it runs: it lists itself, charged and pending.
  assert.deepEqual([first.body.total_calls, first.body.logs[0].status], [1, "pending"]);
  const second = await invoke(server.baseUrl, user.token, "get_usage_logs", {});
  assert.equal(second.body.total_calls, 2);
  assert.equal(second.body.total_charged_dollars, 0.02);
  assert.equal(second.body.logs[1].status, "success");
  assert.deepEqual(
    Object.keys(second.body.logs[0]).sort(),
    ["capability", "error", "id", "invoked_at", "markup_cents", "provider", "raw_cost_cents", "status", "total_charged_cents"],
  );
  assert.ok(second.body.logs.every((log) => log.capability === "get_usage_logs"));
  for (const limit of [0, 201, 1.5, "5"]) {
    const answer = await invoke(server.baseUrl, user.token, "get_usage_logs", { limit });
    assert.equal(answer.status, 400, String(limit));
  }
});

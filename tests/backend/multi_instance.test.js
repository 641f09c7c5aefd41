// Two servers on one PostgreSQL database behind the sample nginx site: every
// money rule must hold whichever server answers, and when one of them dies
// mid-call. Calls that must reach one server in particular go to it directly.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { invoke, postgresCluster, postgresInstalled, registerUser, request, startBackend } from "../lib/backend_server.js";
import { nginxSkip, startSampleSite } from "../lib/nginx_site.js";

const skip = postgresInstalled() ? nginxSkip : "PostgreSQL is not installed (scripts/setup installs postgresql-15)";

let servers = [];
let secondDir;
let site;
// The proxy's address, where clients reach whichever server nginx picks.
let proxied;

before(async () => {
  if (skip) return;
  const database = (await postgresCluster()).createDatabase();
  // A cent a call for the quick paid capability.
  secondDir = mkdtempSync(join(tmpdir(), "tallyfern-backend-"));
  const prices = join(secondDir, "prices.json");
  writeFileSync(prices, JSON.stringify({ get_usage_logs: { raw_cost_cents: 0.75, markup_cents: 0.25 } }));
  // nginx passes the Host clients use, without its port: the servers answer
  // for it as the origin they are reached at.
  const args = ["--database", database, "--prices", prices, "--public-origin=http://127.0.0.1", "--trusted-proxy=127.0.0.1"];
  const first = await startBackend({ args });
  // Access tokens must verify on either server: both get the same signing key.
  copyFileSync(join(first.dataDir, "jwt.key"), join(secondDir, "jwt.key"));
  const second = await startBackend({ dataDir: secondDir, args });
  servers = [first, second];
  site = await startSampleSite(servers.map((server) => server.port));
  proxied = `http://127.0.0.1:${site.sitePort}`;
});

after(async () => {
  await site?.stop();
  await Promise.all(servers.map((server) => server.stop()));
  if (secondDir) rmSync(secondDir, { recursive: true, force: true });
});

const balanceCents = async (server, user) =>
  Math.round((await invoke(server.baseUrl, user.token, "get_balance")).body.balance_dollars * 100_000) / 1000;

test("a hundred paid calls at once, spread over both servers, against a balance for ten charge exactly ten", { skip }, async () => {
  const user = await registerUser(servers[0].baseUrl);
  await servers[1].control("balance", { email: user.email, balance_cents: 10 });
  const logged = site.accessLog().length;
  const answers = await Promise.all(
    Array.from({ length: 100 }, () => invoke(proxied, user.token, "get_usage_logs", { limit: 1 })),
  );
  // nginx spread them over both servers.
  const upstreams = new Set((await site.newLogLines(logged, 100)).map((line) => line.split(" ")[1]));
  assert.deepEqual(upstreams, new Set(servers.map((server) => `127.0.0.1:${server.port}`)));
  const statuses = answers.map((answer) => answer.status);
  assert.equal(statuses.filter((status) => status === 200).length, 10);
  assert.equal(statuses.filter((status) => status === 402).length, 90);
  for (const server of servers) assert.equal(await balanceCents(server, user), 0);
  const summary = await request(servers[0].baseUrl, "/api/usage/summary", { token: user.token });
  assert.equal(summary.body.all_time_total_cents, 10);
});

test("a refresh token rotated on one server and shown again on the other revokes its family", { skip }, async () => {
  const post = (server, body) => request(server.baseUrl, "/api/auth/refresh", { method: "POST", body });
  const user = await registerUser(servers[0].baseUrl);
  const rotated = await post(servers[0], { refresh_token: user.refresh_token });
  assert.equal(rotated.status, 200);
  const replay = await post(servers[1], { refresh_token: user.refresh_token });
  assert.equal(replay.status, 401);
  assert.equal(replay.body.code, "refresh_token_reused");
  // The family is gone on both servers, the newest token included.
  for (const server of servers) assert.equal((await post(server, { refresh_token: rotated.body.refresh_token })).status, 401);

  // The same token rotated on both servers at once: one rotation wins, the
  // other is taken for reuse, never two live children.
  const other = await registerUser(servers[1].baseUrl);
  const race = await Promise.all(servers.map((server) => post(server, { refresh_token: other.refresh_token })));
  const won = race.filter((answer) => answer.status === 200);
  assert.ok(won.length <= 1, JSON.stringify(race.map((answer) => answer.body)));
  for (const answer of won) {
    const next = await post(servers[0], { refresh_token: answer.body.refresh_token });
    assert.equal(next.status, race.length - won.length === 1 ? 401 : 200);
  }
});

test("killing one server under load loses no charge and no credit: the books balance to the cent", { skip, timeout: 90_000 }, async () => {
  const [doomed, survivor] = servers;
  const user = await registerUser(survivor.baseUrl);
  await survivor.control("balance", { email: user.email, balance_cents: 500 });
  const externalId = await survivor.connectBank(user);
  const start = await balanceCents(survivor, user);
  const charged = async () =>
    (await request(survivor.baseUrl, "/api/usage/summary", { token: user.token })).body.all_time_total_cents;
  const chargedBefore = await charged();

  // Calls on the doomed server hang at the bank, charged and pending, while
  // both servers take quick paid calls.
  await doomed.control("bank_delay", { milliseconds: 60_000 });
  const hanging = Array.from({ length: 5 }, () =>
    invoke(doomed.baseUrl, user.token, "get_accounts", { external_id: externalId }).catch((error) => error),
  );
  // Quick calls through nginx, which takes the dead server out once it refuses connections.
  const quick = Array.from({ length: 60 }, () =>
    invoke(proxied, user.token, "get_usage_logs", { limit: 1 }).catch((error) => error),
  );
  const pending = async (capability = "") =>
    (await request(survivor.baseUrl, `/api/usage/log?status=pending${capability}`, { token: user.token })).body.total;
  // The quick calls are pending for moments too: only the hanging ones count here.
  for (let tries = 0; (await pending("&capability=get_accounts")) < 5; tries++) {
    assert.ok(tries < 100, "the hanging calls never started");
    await sleep(50);
  }
  const exited = once(doomed.process, "exit");
  doomed.process.kill("SIGKILL");
  await exited;
  await Promise.all([...hanging, ...quick]);

  // The survivor takes the silent server for stopped and refunds its calls.
  for (let tries = 0; (await pending()) > 0; tries++) {
    assert.ok(tries < 120, "the dead server's calls were never settled");
    await sleep(500);
  }
  const log = await request(survivor.baseUrl, "/api/usage/log?capability=get_accounts&status=interrupted", {
    token: user.token,
  });
  assert.equal(log.body.total, 5);
  // Every cent that left the balance is a charge in the log, and no more.
  const spent = start - (await balanceCents(survivor, user));
  const logged = (await charged()) - chargedBefore;
  assert.equal(Math.round(spent * 1000), Math.round(logged * 1000));
  assert.ok(logged > 0);
});

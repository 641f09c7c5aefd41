// Budget sync: budgets kept on several computers through the server, which
// stores each budget's encrypted change entries and snapshot as opaque bytes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { once } from "node:events";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { BACKEND_DATABASE, registerUser, request, startBackend } from "../lib/backend_server.js";

let server;
before(async () => {
  server = await startBackend();
});
after(async () => {
  await server?.stop();
});

const api = (user, path, options = {}) =>
  request(server.baseUrl, `/api/budget-sync${path}`, { token: user.token, ...options });
const b64 = (bytes) => Buffer.from(bytes).toString("base64");
// Bytes that are not UTF-8 text, so that any decoding on the way would show.
const blob = (size = 48) => Buffer.concat([Buffer.from([0xff, 0x00, 0xc3]), randomBytes(size - 3)]);

async function newBudget(user, deviceName = "Laptop") {
  const answer = await api(user, "/budgets", { method: "POST", body: { keyEnvelope: "envelope-1", deviceName } });
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  return answer.body;
}

async function joinBudget(user, budgetId, deviceName = "Desktop") {
  const answer = await api(user, `/budgets/${budgetId}/devices`, { method: "POST", body: { deviceName } });
  assert.equal(answer.status, 201, JSON.stringify(answer.body));
  return answer.body.device;
}

const append = (user, budgetId, device, after, entries) =>
  api(user, `/budgets/${budgetId}/changes`, { method: "POST", body: { device, after, entries: entries.map(b64) } });
const pull = (user, budgetId, device, query = "after=0") =>
  api(user, `/budgets/${budgetId}/changes?device=${device}&${query}`);
const putPart = (user, budgetId, body) => api(user, `/budgets/${budgetId}/snapshot`, { method: "POST", body });

test("a budget is created, joined by a second computer and listed with its devices", async () => {
  const user = await registerUser(server.baseUrl);
  const created = await newBudget(user);
  assert.match(created.budgetId, /^[0-9a-f]{32}$/);
  assert.match(created.device.id, /^[0-9a-f]{32}$/);
  assert.deepEqual({ number: created.device.number, name: created.device.name }, { number: 0, name: "Laptop" });

  const second = await joinBudget(user, created.budgetId, "Büro-PC ✓");
  assert.equal(second.number, 1);
  const removed = await api(user, `/budgets/${created.budgetId}/devices/${second.id}`, { method: "DELETE" });
  assert.equal(removed.status, 200);
  assert.equal(removed.body.device.removed, true);
  // Numbers are never given again, not even a removed device's.
  assert.equal((await joinBudget(user, created.budgetId, "Tablet")).number, 2);

  const devices = (await api(user, `/budgets/${created.budgetId}/devices`)).body.devices;
  assert.deepEqual(
    devices.map(({ number, name, removed }) => [number, name, removed]),
    [
      [0, "Laptop", false],
      [1, "Büro-PC ✓", true],
      [2, "Tablet", false],
    ],
  );
  assert.equal(devices[0].lastSeenAt, null);
  assert.match(devices[0].createdAt, /^\d{4}-\d\d-\d\dT/);

  const later = await newBudget(user, "Laptop");
  const list = (await api(user, "/budgets")).body.budgets;
  assert.deepEqual(
    list.map(({ budgetId, headSeq, snapshotSeq, devices: count }) => [budgetId, headSeq, snapshotSeq, count]),
    [
      [later.budgetId, 0, 0, 1],
      [created.budgetId, 0, 0, 2],
    ],
  );
  const one = await api(user, `/budgets/${created.budgetId}`);
  assert.deepEqual(one.body, {
    budgetId: created.budgetId,
    keyEnvelope: "envelope-1",
    headSeq: 0,
    snapshotSeq: 0,
    snapshotParts: 0,
  });
});

test("budgets and devices take only bounded text, and an account keeps at most 8 budgets", async () => {
  const user = await registerUser(server.baseUrl);
  const cases = [
    [{ deviceName: "Laptop" }, 400],
    [{ keyEnvelope: "", deviceName: "Laptop" }, 400],
    [{ keyEnvelope: "e".repeat(4097), deviceName: "Laptop" }, 400],
    [{ keyEnvelope: "e".repeat(4096), deviceName: "é".repeat(100) }, 201],
    [{ keyEnvelope: "e", deviceName: "x".repeat(101) }, 400],
    [{ keyEnvelope: "e", deviceName: 7 }, 400],
  ];
  for (const [body, status] of cases) {
    const answer = await api(user, "/budgets", { method: "POST", body });
    assert.equal(answer.status, status, JSON.stringify(body).slice(0, 80));
  }
  for (let made = 1; made < 8; made += 1) await newBudget(user);
  const ninth = await api(user, "/budgets", { method: "POST", body: { keyEnvelope: "e", deviceName: "Laptop" } });
  assert.equal(ninth.status, 409);
  assert.equal(ninth.body.code, "budget_sync_budgets");
  assert.equal((await api(user, "/budgets")).body.budgets.length, 8);
});

test("entries come back byte for byte in order, and a computer that is behind stores nothing", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const other = await joinBudget(user, budgetId);
  const sent = [blob(), blob(100), blob(7)];

  const first = await append(user, budgetId, device.id, 0, sent);
  assert.equal(first.status, 200);
  assert.deepEqual(first.body, { first: 1, head: 3 });
  const behind = await append(user, budgetId, other.id, 0, [blob()]);
  assert.equal(behind.status, 409);
  assert.equal(behind.body.code, "behind");
  assert.equal(behind.body.head, 3);
  assert.deepEqual((await append(user, budgetId, other.id, 3, [blob()])).body, { first: 4, head: 4 });

  const all = await pull(user, budgetId, other.id);
  assert.equal(all.status, 200);
  assert.deepEqual(
    all.body.entries.slice(0, 3).map(({ seq, data }) => [seq, data]),
    sent.map((bytes, index) => [index + 1, b64(bytes)]),
  );
  assert.equal(all.body.entries.length, 4);
  assert.deepEqual([all.body.head, all.body.more], [4, false]);
  const page = await pull(user, budgetId, other.id, "after=1&limit=2");
  assert.deepEqual(
    [page.body.entries.map((entry) => entry.seq), page.body.more],
    [[2, 3], true],
  );
  assert.deepEqual((await pull(user, budgetId, other.id, "after=4")).body, { entries: [], head: 4, more: false });
  const seen = (await api(user, `/budgets/${budgetId}/devices`)).body.devices;
  assert.deepEqual(
    seen.map((entry) => entry.lastSeenAt !== null),
    [false, true],
  );
  assert.equal((await api(user, "/budgets")).body.budgets[0].headSeq, 4);
});

test("malformed appends and pulls are refused with 400 and change nothing", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const body = (changes) => ({ device: device.id, after: 0, entries: [b64(blob())], ...changes });
  const cases = [
    body({ after: 1 }),
    body({ after: -1 }),
    body({ after: "0" }),
    body({ entries: [] }),
    body({ entries: Array.from({ length: 65 }, () => b64(blob(4))) }),
    body({ entries: ["not base64!"] }),
    body({ entries: ["QUJD", ""] }),
    body({ entries: [42] }),
    body({ entries: [b64(Buffer.alloc(512 * 1024 + 1))] }),
    body({ device: "A".repeat(32) }),
    body({ device: "../etc" }),
  ];
  for (const changes of cases) {
    const answer = await api(user, `/budgets/${budgetId}/changes`, { method: "POST", body: changes });
    assert.equal(answer.status, 400, JSON.stringify(changes).slice(0, 120));
    assert.equal(answer.body.code, "invalid_request");
  }
  const queries = ["after=1", "after=-1", "after=x", "", "after=0&limit=0", "after=0&wait=26", "after=0&limit=1001"];
  for (const query of queries) assert.equal((await pull(user, budgetId, device.id, query)).status, 400, query);
  assert.equal((await pull(user, budgetId, "f".repeat(31))).status, 400);
  assert.equal((await api(user, `/budgets/${budgetId}`)).body.headSeq, 0);
  // The largest entries still fit in one request and one answer.
  const big = blob(512 * 1024);
  assert.equal((await append(user, budgetId, device.id, 0, [big])).status, 200);
  assert.equal((await pull(user, budgetId, device.id)).body.entries[0].data, b64(big));
});

test("a removed computer is refused, and another account finds none of the budget", async () => {
  const user = await registerUser(server.baseUrl);
  const stranger = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const gone = await joinBudget(user, budgetId);
  assert.equal((await api(user, `/budgets/${budgetId}/devices/${gone.id}`, { method: "DELETE" })).status, 200);

  const part = { device: gone.id, seq: 0, uploadId: "u1", part: 0, parts: 1, data: b64(blob()) };
  for (const refused of [
    await append(user, budgetId, gone.id, 0, [blob()]),
    await pull(user, budgetId, gone.id),
    await putPart(user, budgetId, part),
  ]) {
    assert.equal(refused.status, 403);
    assert.deepEqual(refused.body, {
      code: "device_removed",
      error: "This computer was removed from the synced budget.",
    });
  }

  const foreign = [
    ["GET", `/budgets/${budgetId}`],
    ["GET", `/budgets/${budgetId}/devices`],
    ["POST", `/budgets/${budgetId}/devices`, { deviceName: "Mine now" }],
    ["DELETE", `/budgets/${budgetId}/devices/${device.id}`],
    ["POST", `/budgets/${budgetId}/changes`, { device: device.id, after: 0, entries: [b64(blob())] }],
    ["GET", `/budgets/${budgetId}/changes?device=${device.id}&after=0`],
    ["POST", `/budgets/${budgetId}/snapshot`, { ...part, device: device.id }],
    ["GET", `/budgets/${budgetId}/snapshot?part=0`],
  ];
  for (const [method, path, body] of foreign) {
    const answer = await api(stranger, path, { method, body });
    assert.equal(answer.status, 404, `${method} ${path}`);
    // The same answer as for a budget that does not exist.
    const missing = await api(stranger, path.replace(budgetId, "0".repeat(32)), { method, body });
    assert.deepEqual(answer.body, missing.body, `${method} ${path}`);
  }
  assert.deepEqual((await api(stranger, "/budgets")).body, { budgets: [] });
  for (const id of ["NOT-AN-ID", "0".repeat(33), "%27%20OR%201%3D1"]) {
    assert.equal((await api(user, `/budgets/${id}`)).status, 404, id);
    assert.equal((await api(user, `/budgets/${budgetId}/devices/${id}`, { method: "DELETE" })).status, 404, id);
  }
  assert.equal((await api({}, "/budgets")).status, 401);
  assert.equal((await api(user, `/budgets/${budgetId}`)).body.headSeq, 0);
});

test("entries a device has not taken in yet outlive a snapshot, until it has", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const laptop = await joinBudget(user, budgetId, "Laptop");
  await append(user, budgetId, device.id, 0, [blob(), blob()]);
  assert.equal((await pull(user, budgetId, laptop.id, "after=0")).status, 200);
  await append(user, budgetId, device.id, 2, [blob(), blob()]);
  const snapshot = (seq, uploadId) => ({ device: device.id, seq, uploadId, part: 0, parts: 1, data: b64(blob()) });
  assert.deepEqual((await putPart(user, budgetId, snapshot(4, "first"))).body, { complete: true });

  // The laptop has taken in nothing yet: all four stay for it.
  const pulled = await pull(user, budgetId, laptop.id, "after=0");
  assert.deepEqual(pulled.body.entries.map((entry) => entry.seq), [1, 2, 3, 4]);
  // Once it has come as far as 4, the next snapshot drops them.
  await pull(user, budgetId, laptop.id, "after=4");
  assert.deepEqual((await putPart(user, budgetId, snapshot(4, "second"))).body, { complete: true });
  assert.equal((await pull(user, budgetId, laptop.id, "after=2")).body.code, "snapshot_required");
  // A removed device holds nothing back.
  const gone = await joinBudget(user, budgetId, "Lost phone");
  await append(user, budgetId, device.id, 4, [blob()]);
  await api(user, `/budgets/${budgetId}/devices/${gone.id}`, { method: "DELETE" });
  await pull(user, budgetId, laptop.id, "after=5");
  assert.deepEqual((await putPart(user, budgetId, snapshot(5, "third"))).body, { complete: true });
  assert.equal((await pull(user, budgetId, laptop.id, "after=4")).body.code, "snapshot_required");
});

test("a snapshot uploaded in parts, in any order, replaces the changes it covers", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const none = await api(user, `/budgets/${budgetId}/snapshot?part=0`);
  assert.deepEqual([none.status, none.body.code], [404, "no_snapshot"]);
  await append(user, budgetId, device.id, 0, [blob(), blob(), blob(), blob()]);

  const parts = [blob(300), blob(200), blob(100)];
  const upload = (index, changes = {}) =>
    putPart(user, budgetId, {
      device: device.id,
      seq: 3,
      uploadId: "upload-a",
      part: index,
      parts: 3,
      data: b64(parts[index]),
      ...changes,
    });
  assert.deepEqual((await upload(2)).body, { complete: false });
  assert.deepEqual((await upload(0)).body, { complete: false });
  const refusals = [
    { parts: 4 },
    { seq: 2 },
    { seq: 5 },
    { part: 3 },
    { parts: 0 },
    { parts: 4097 },
    { uploadId: "" },
    { uploadId: "u".repeat(65) },
    { data: "%%%" },
  ];
  for (const changes of refusals) assert.equal((await upload(1, changes)).status, 400, JSON.stringify(changes));
  assert.deepEqual((await upload(1)).body, { complete: true });
  // A part sent again after the upload finished changes nothing.
  assert.deepEqual((await upload(1)).body, { complete: true });

  const budget = (await api(user, `/budgets/${budgetId}`)).body;
  assert.deepEqual([budget.headSeq, budget.snapshotSeq, budget.snapshotParts], [4, 3, 3]);
  for (const [index, bytes] of parts.entries()) {
    const fetched = await api(user, `/budgets/${budgetId}/snapshot?part=${index}`);
    assert.deepEqual(fetched.body, { seq: 3, part: index, parts: 3, data: b64(bytes) });
  }
  assert.equal((await api(user, `/budgets/${budgetId}/snapshot?part=3`)).status, 400);

  const compacted = await pull(user, budgetId, device.id, "after=2");
  assert.deepEqual(compacted.status, 410);
  assert.equal(compacted.body.code, "snapshot_required");
  assert.equal(compacted.body.snapshotSeq, 3);
  assert.deepEqual(
    (await pull(user, budgetId, device.id, "after=3")).body.entries.map((entry) => entry.seq),
    [4],
  );
  // An older snapshot cannot come back; a newer one takes the place of this one.
  const older = { device: device.id, seq: 2, uploadId: "upload-b", part: 0, parts: 1, data: b64(blob()) };
  assert.equal((await putPart(user, budgetId, older)).status, 400);
  const newer = await putPart(user, budgetId, { ...older, seq: 4, uploadId: "upload-c" });
  assert.deepEqual(newer.body, { complete: true });
  const latest = await api(user, `/budgets/${budgetId}/snapshot`);
  assert.deepEqual([latest.body.seq, latest.body.parts, latest.body.data], [4, 1, older.data]);
});

test("a held pull is answered by an append, ends empty when its wait runs out, and is capped", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const sent = blob();
  const held = pull(user, budgetId, device.id, "after=0&wait=20");
  await new Promise((done) => setTimeout(done, 300));
  await append(user, budgetId, device.id, 0, [sent]);
  const woken = await held;
  assert.equal(woken.status, 200);
  assert.deepEqual(
    woken.body.entries.map(({ seq, data }) => [seq, data]),
    [[1, b64(sent)]],
  );

  const started = Date.now();
  const expired = await pull(user, budgetId, device.id, "after=1&wait=1");
  assert.deepEqual(expired.body, { entries: [], head: 1, more: false });
  assert.ok(Date.now() - started >= 900, "the pull was held");

  // A device's newer held pull ends the one before: its client has likely gone.
  const replaced = Date.now();
  const older = pull(user, budgetId, device.id, "after=1&wait=10");
  await new Promise((done) => setTimeout(done, 300));
  const newer = pull(user, budgetId, device.id, "after=1&wait=1");
  assert.deepEqual((await older).body.entries, []);
  assert.ok(Date.now() - replaced < 2000, "the older pull ended when the newer came");
  await newer;

  // Four held pulls per account, one per device: a fifth device's is answered at once.
  const others = [];
  for (const name of ["B", "C", "D", "E"]) others.push(await joinBudget(user, budgetId, name));
  const holding = [device, ...others.slice(0, 3)].map(({ id }) => pull(user, budgetId, id, "after=1&wait=3"));
  await new Promise((done) => setTimeout(done, 300));
  const fifth = Date.now();
  assert.deepEqual((await pull(user, budgetId, others[3].id, "after=1&wait=3")).body.entries, []);
  assert.ok(Date.now() - fifth < 2000, "the fifth pull was not held");
  for (const answer of await Promise.all(holding)) assert.deepEqual(answer.body.entries, []);
});

test("an account's stored bytes and writes per minute are limited", async () => {
  const limited = await startBackend({ args: ["--budget-sync-quota-bytes", "2000", "--budget-sync-rate", "4"] });
  const call = (user, path, options = {}) =>
    request(limited.baseUrl, `/api/budget-sync${path}`, { token: user.token, ...options });
  try {
    const full = await registerUser(limited.baseUrl);
    const budget = (await call(full, "/budgets", { method: "POST", body: { keyEnvelope: "e", deviceName: "A" } })).body;
    const changes = (after, size) => ({
      method: "POST",
      body: { device: budget.device.id, after, entries: [b64(blob(size))] },
    });
    assert.equal((await call(full, `/budgets/${budget.budgetId}/changes`, changes(0, 1500))).status, 200);
    const over = await call(full, `/budgets/${budget.budgetId}/changes`, changes(1, 501));
    assert.equal(over.status, 413);
    assert.equal(over.body.code, "budget_sync_quota");
    assert.match(over.body.error, /^This account's synced budgets are full/);
    const snapshotOver = await call(full, `/budgets/${budget.budgetId}/snapshot`, {
      method: "POST",
      body: { device: budget.device.id, seq: 1, uploadId: "u", part: 0, parts: 2, data: b64(blob(501)) },
    });
    assert.equal(snapshotOver.status, 413);
    assert.equal((await call(full, `/budgets/${budget.budgetId}/changes`, changes(1, 500))).status, 200);

    const busy = await registerUser(limited.baseUrl);
    const own = (await call(busy, "/budgets", { method: "POST", body: { keyEnvelope: "e", deviceName: "B" } })).body;
    const write = (after) =>
      call(busy, `/budgets/${own.budgetId}/changes`, {
        method: "POST",
        body: { device: own.device.id, after, entries: [b64(blob(8))] },
      });
    for (let after = 0; after < 4; after += 1) assert.equal((await write(after)).status, 200);
    const refused = await write(4);
    assert.equal(refused.status, 429);
    assert.equal(refused.body.code, "budget_sync_rate");
    assert.ok(refused.body.retryAfter >= 1 && refused.body.retryAfter <= 60);
    assert.equal(refused.headers.get("retry-after"), String(refused.body.retryAfter));
    // Reads are not writes, and other accounts keep their own count.
    assert.equal((await call(busy, `/budgets/${own.budgetId}/changes?device=${own.device.id}&after=0`)).status, 200);
    assert.equal((await call(full, `/budgets/${budget.budgetId}`)).body.headSeq, 2);
  } finally {
    await limited.stop();
  }
});

test("the database holds exactly the bytes sent, not their text", async () => {
  const user = await registerUser(server.baseUrl);
  const { budgetId, device } = await newBudget(user);
  const sent = [blob(), blob(33)];
  await append(user, budgetId, device.id, 0, sent);
  const part = blob(64);
  await putPart(user, budgetId, { device: device.id, seq: 0, uploadId: "u", part: 0, parts: 2, data: b64(part) });

  const sql =
    BACKEND_DATABASE === "postgresql"
      ? (table, order) => `SELECT encode(data, 'hex') FROM ${table} WHERE budget_id = '${budgetId}' ORDER BY ${order}`
      : (table, order) => `SELECT lower(hex(data)) FROM ${table} WHERE budget_id = '${budgetId}' ORDER BY ${order}`;
  const rows = (text) => {
    const result =
      BACKEND_DATABASE === "postgresql"
        ? spawnSync("psql", [server.databaseUrl, "-Atc", text], { encoding: "utf8" })
        : spawnSync("sqlite3", [join(server.dataDir, "backend.db"), text], { encoding: "utf8" });
    assert.equal(result.status, 0, result.stderr);
    return result.stdout.trim().split("\n");
  };
  assert.deepEqual(
    rows(sql("budget_sync_entries", "seq")),
    sent.map((bytes) => bytes.toString("hex")),
  );
  assert.deepEqual(rows(sql("budget_sync_snapshot_parts", "part")), [part.toString("hex")]);
});

test("a held pull is answered when the server stops, and does not hold the stop up", async () => {
  const stopping = await startBackend();
  try {
    const call = (user, path, options = {}) =>
      request(stopping.baseUrl, `/api/budget-sync${path}`, { token: user.token, ...options });
    const user = await registerUser(stopping.baseUrl);
    const { budgetId, device } = (
      await call(user, "/budgets", { method: "POST", body: { keyEnvelope: "e", deviceName: "A" } })
    ).body;
    const held = call(user, `/budgets/${budgetId}/changes?device=${device.id}&after=0&wait=25`);
    await new Promise((done) => setTimeout(done, 300));
    const exited = once(stopping.process, "exit");
    const stopped = Date.now();
    stopping.process.kill("SIGTERM");
    const answer = await held;
    assert.deepEqual([answer.status, answer.body.entries], [200, []]);
    assert.ok(Date.now() - stopped < 10_000, "the pull was answered at the stop, not at the end of its wait");
    // Exited on its own, not killed after the harness's grace period.
    assert.deepEqual(await exited, [0, null]);
  } finally {
    await stopping.stop();
  }
});

test(
  "servers sharing a database store one of several appends at the same head and wake each other's held pulls",
  { skip: BACKEND_DATABASE === "postgresql" ? false : "this is about servers sharing PostgreSQL" },
  async () => {
    const secondDir = mkdtempSync(join(tmpdir(), "tallyfern-backend-"));
    copyFileSync(join(server.dataDir, "jwt.key"), join(secondDir, "jwt.key"));
    const second = await startBackend({ dataDir: secondDir, args: ["--database", server.databaseUrl] });
    try {
      const user = await registerUser(server.baseUrl);
      const { budgetId, device } = await newBudget(user);
      const both = [server.baseUrl, second.baseUrl];
      const answers = await Promise.all(
        Array.from({ length: 12 }, (_, index) =>
          request(both[index % 2], `/api/budget-sync/budgets/${budgetId}/changes`, {
            method: "POST",
            token: user.token,
            body: { device: device.id, after: 0, entries: [b64(blob()), b64(blob())] },
          }),
        ),
      );
      assert.deepEqual(
        answers.map((answer) => answer.status).sort(),
        [200, ...Array(11).fill(409)],
      );
      assert.equal((await pull(user, budgetId, device.id)).body.entries.length, 2);

      const held = request(
        second.baseUrl,
        `/api/budget-sync/budgets/${budgetId}/changes?device=${device.id}&after=2&wait=20`,
        { token: user.token },
      );
      await new Promise((done) => setTimeout(done, 300));
      const sent = blob();
      await append(user, budgetId, device.id, 2, [sent]);
      assert.deepEqual(
        (await held).body.entries.map(({ seq, data }) => [seq, data]),
        [[3, b64(sent)]],
      );
    } finally {
      await second.stop();
      rmSync(secondDir, { recursive: true, force: true });
    }
  },
);

import { test } from "node:test";
import assert from "node:assert/strict";

import { SyncApiError, SyncOfflineError, createSyncApi } from "../../client/public/js/budget_sync/sync_api.js";
import {
  REMOVED_MESSAGE,
  SNAPSHOT_REQUIRED_MESSAGE,
  createSyncRunner,
} from "../../client/public/js/budget_sync/sync_run.js";
import { createSyncScheduler } from "../../client/public/js/budget_sync/scheduler.js";

// A backend log of one budget, as the contract describes it.
function fakeBackend({ head = 0, snapshotSeq = 0, snapshotParts = 1, floor = 0, limit = 2 } = {}) {
  const log = Array.from({ length: head }, (_, i) => ({ seq: i + 1, data: `other:${i + 1}` }));
  const calls = [];
  const api = {
    failWith: null,
    uploads: [],
    async changes(budgetId, { after, wait = 0 }) {
      calls.push(`changes ${after}${wait ? " held" : ""}`);
      if (api.failWith) throw api.failWith;
      if (after < floor) throw new SyncApiError("gone", { status: 410, code: "snapshot_required" });
      const entries = log.filter(({ seq }) => seq > after).slice(0, limit);
      return { entries, head: log.length, more: log.filter(({ seq }) => seq > after).length > entries.length };
    },
    async append(budgetId, { after, entries }) {
      calls.push(`append ${after}`);
      if (after < log.length) throw new SyncApiError("Pull first.", { status: 409, code: "behind", details: { head: log.length } });
      const first = log.length + 1;
      for (const data of entries) log.push({ seq: log.length + 1, data });
      return { first, head: log.length };
    },
    async budget() {
      calls.push("budget");
      return { snapshotSeq, snapshotParts };
    },
    async uploadSnapshotPart(budgetId, part) {
      api.uploads.push(part);
      return { complete: part.part === part.parts - 1 };
    },
    // Another computer logs an entry.
    logOther(data) {
      log.push({ seq: log.length + 1, data });
    },
  };
  return { api, log, calls };
}

// A store that syncs as device "me": its outbox and what it applied.
function fakeHost({ lastSeq = 0, outbox = [], enabled = true } = {}) {
  const host = {
    lastSeq,
    outbox: outbox.map((data, i) => ({ data: `me:${data}`, batch: i + 1, part: 0 })),
    applied: [],
    left: false,
    snapshots: 0,
    statusCalls: 0,
    applyFailure: null,
    async status() {
      host.statusCalls++;
      if (!enabled) return { enabled: false };
      return { enabled: true, budgetId: "b1", deviceId: "me", lastSeq: host.lastSeq, pending: host.outbox.length, flaggedSplits: 0 };
    },
    async outgoing() {
      return { entries: host.outbox.slice(0, 2) };
    },
    async sent({ batch, head }) {
      host.outbox = host.outbox.filter((entry) => entry.batch > batch);
      host.lastSeq = head;
      return { lastSeq: head, pending: host.outbox.length };
    },
    async apply(entries) {
      if (host.applyFailure) throw host.applyFailure;
      const foreign = entries.filter(({ data }) => !data.startsWith("me:"));
      host.applied.push(...foreign.map(({ data }) => data));
      host.lastSeq = entries.at(-1).seq;
      return { lastSeq: host.lastSeq, applied: foreign.length, changed: foreign.length > 0, flaggedSplits: 0 };
    },
    async snapshot() {
      host.snapshots++;
      return { seq: host.lastSeq, uploadId: "u1", parts: ["p0", "p1"] };
    },
    async leave() {
      host.left = true;
      enabled = false;
      return { enabled: false };
    },
  };
  return host;
}

function runnerOver(host, api, extra = {}) {
  const published = [];
  let redraws = 0;
  const runner = createSyncRunner({
    host,
    api,
    publish: (status) => published.push(status),
    onChanged: async () => {
      redraws++;
    },
    now: () => new Date("2027-01-04T10:00:00Z"),
    ...extra,
  });
  return { runner, published, redraws: () => redraws };
}

test("a run pulls every page of entries first, then sends what waits after the head it reached", async () => {
  const { api, log, calls } = fakeBackend({ head: 5 });
  const host = fakeHost({ outbox: ["a", "b", "c"] });
  const { runner, published, redraws } = runnerOver(host, api);

  await runner.run();

  assert.deepEqual(calls, ["changes 0", "changes 2", "changes 4", "append 5", "append 7", "budget"]);
  assert.deepEqual(host.applied, ["other:1", "other:2", "other:3", "other:4", "other:5"]);
  assert.deepEqual(log.slice(5).map(({ data }) => data), ["me:a", "me:b", "me:c"]);
  assert.equal(host.lastSeq, 8);
  assert.equal(redraws(), 1);
  assert.deepEqual(published.map(({ state }) => state), ["syncing", "synced"]);
});

test("a push refused as behind takes the other computer's entries in, then is sent after them", async () => {
  const { api, log, calls } = fakeBackend({ head: 1 });
  const host = fakeHost({ outbox: ["a"] });
  const append = api.append;
  // The other computer logs between this one's pull and its push.
  let once = true;
  api.append = async (...args) => {
    if (once) api.logOther("other:late");
    once = false;
    return append(...args);
  };
  const { runner, published } = runnerOver(host, api);

  await runner.run();

  assert.deepEqual(calls.slice(0, 4), ["changes 0", "append 1", "changes 1", "append 2"]);
  assert.deepEqual(host.applied, ["other:1", "other:late"]);
  assert.deepEqual(log.map(({ data }) => data), ["other:1", "other:late", "me:a"]);
  assert.equal(published.at(-1).state, "synced");
});

test("what a failure does to the run: removed, too far behind, offline, refused, unreadable", async () => {
  const table = [
    // failure, where, state, message, left, halted
    [new SyncApiError(REMOVED_MESSAGE, { status: 403, code: "device_removed" }), "api", "error", REMOVED_MESSAGE, true, true],
    [new SyncApiError("gone", { status: 410, code: "snapshot_required" }), "api", "error", SNAPSHOT_REQUIRED_MESSAGE, false, true],
    [new SyncOfflineError(new TypeError("Load failed")), "api", "offline", null, false, false],
    [new SyncApiError("This account's synced budgets are full.", { status: 413, code: "budget_sync_quota" }), "api", "error", "This account's synced budgets are full.", false, false],
    [new Error("A change made by a newer version of Tallyfern."), "host", "error", "A change made by a newer version of Tallyfern.", false, false],
  ];
  for (const [failure, where, state, message, left, halted] of table) {
    const { api } = fakeBackend({ head: 1 });
    const host = fakeHost();
    if (where === "api") api.failWith = failure;
    else host.applyFailure = failure;
    const { runner, published } = runnerOver(host, api);

    await runner.run();

    const last = published.at(-1);
    assert.deepEqual([last.state, last.message, host.left, runner.halted()], [state, message, left, halted], failure.message);
    // A halted computer does not try again; the others do.
    const before = host.statusCalls;
    await runner.run();
    assert.equal(host.statusCalls - before, halted ? 0 : 1, failure.message);
  }
});

test("a snapshot replaces the log's start once enough entries lie beyond it and nothing waits", async () => {
  const table = [
    // head, snapshotSeq, snapshotParts, outbox left unsent, uploaded
    [600, 0, 1, false, true],
    [499, 0, 1, false, false],
    [10, 0, 0, false, true],
    [600, 0, 1, true, false],
  ];
  for (const [head, snapshotSeq, snapshotParts, waiting, uploaded] of table) {
    const { api } = fakeBackend({ head, snapshotSeq, snapshotParts, limit: 1000 });
    const host = fakeHost();
    if (waiting) {
      // The send fails, so entries still wait when the run ends.
      host.outbox = [{ data: "me:x", batch: 1, part: 0 }];
      api.append = async () => {
        throw new SyncApiError("Slow down.", { status: 429, code: "budget_sync_rate", details: { retryAfter: 30 } });
      };
    }
    const { runner } = runnerOver(host, api);

    await runner.run();

    const label = JSON.stringify({ head, snapshotSeq, snapshotParts, waiting });
    assert.equal(host.snapshots, uploaded ? 1 : 0, label);
    assert.deepEqual(
      api.uploads.map(({ part, parts, seq, uploadId, data }) => [part, parts, seq, uploadId, data]),
      uploaded ? [[0, 2, head, "u1", "p0"], [1, 2, head, "u1", "p1"]] : [],
      label,
    );
  }
});

test("runs never overlap: any number asked for during a run become one more run after it", async () => {
  const { api } = fakeBackend();
  const host = fakeHost();
  let inside = 0;
  let most = 0;
  const status = host.status;
  host.status = async () => {
    inside++;
    most = Math.max(most, inside);
    await new Promise((resolve) => setTimeout(resolve, 5));
    inside--;
    return status();
  };
  const { runner } = runnerOver(host, api);

  const first = runner.run();
  const during = [runner.run(), runner.run(), runner.run()];
  await Promise.all([first, ...during]);

  assert.equal(host.statusCalls, 2);
  assert.equal(most, 1);
  await runner.run();
  assert.equal(host.statusCalls, 3);
});

test("a store without sync only asks for its status and shows nothing", async () => {
  const { api, calls } = fakeBackend();
  const host = fakeHost({ enabled: false });
  const { runner, published } = runnerOver(host, api);

  await runner.run();

  assert.deepEqual(calls, []);
  assert.deepEqual(published.map(({ state }) => state), ["off"]);
});

// Timers that run only when the test moves the clock.
function fakeTimers() {
  let clock = 0;
  let next = 1;
  const pending = new Map();
  return {
    setTimeout(callback, ms) {
      const id = next++;
      pending.set(id, { at: clock + ms, callback });
      return id;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    setInterval() {
      return 0;
    },
    clearInterval() {},
    now: () => clock,
    async advance(ms) {
      const until = clock + ms;
      for (;;) {
        const due = [...pending].filter(([, { at }]) => at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        clock = due[1].at;
        due[1].callback();
        await new Promise((resolve) => setImmediate(resolve));
      }
      clock = until;
    },
  };
}

test("writes in quick succession bring on one run, once they pause", async () => {
  const { api } = fakeBackend();
  const host = fakeHost({ enabled: false });
  const timers = fakeTimers();
  const { runner } = runnerOver(host, api);
  const scheduler = createSyncScheduler({ runner, api, timers, now: timers.now, changeDelayMs: 400 });
  await scheduler.start();
  runner.reset();
  const runs = () => host.statusCalls - 1;

  scheduler.changed();
  await timers.advance(300);
  scheduler.changed();
  await timers.advance(300);
  scheduler.changed();
  assert.equal(runs(), 0);
  await timers.advance(400);
  assert.equal(runs(), 1);
  // The run found sync off: writes no longer bring on runs.
  scheduler.changed();
  await timers.advance(1000);
  assert.equal(runs(), 1);
  scheduler.stop();
});

test("a held pull that hears of another computer's entry brings it in at once", async () => {
  const { api, calls } = fakeBackend();
  const host = fakeHost();
  const timers = fakeTimers();
  const { runner } = runnerOver(host, api);
  const changes = api.changes;
  let releaseHeld;
  api.changes = async (budgetId, options) => {
    if (!options.wait) return changes(budgetId, options);
    await new Promise((resolve) => (releaseHeld = resolve));
    return changes(budgetId, options);
  };
  const scheduler = createSyncScheduler({ runner, api, timers, now: timers.now });

  await scheduler.start();
  api.logOther("other:1");
  releaseHeld();
  await new Promise((resolve) => setTimeout(resolve, 10));

  assert.deepEqual(host.applied, ["other:1"]);
  // The first held pull answers; the next one waits after the entry it brought.
  assert.deepEqual(calls.filter((call) => call.startsWith("changes")), ["changes 0", "changes 0 held", "changes 0"]);
  releaseHeld();
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(calls.filter((call) => call === "changes 1 held").length, 1);
  scheduler.stop();
});

test("backend calls keep the server's sentence, code and details; no answer at all is offline", async () => {
  const auth = { getToken: () => "t", refresh: async () => false };
  const answer = (status, body) => async () => new Response(JSON.stringify(body), { status });
  const table = [
    // fetch, error class, status, code, message, details
    [answer(409, { code: "behind", head: 9, error: "Another computer synced first." }), SyncApiError, 409, "behind", "Another computer synced first.", { head: 9 }],
    [answer(403, { code: "device_removed", error: REMOVED_MESSAGE }), SyncApiError, 403, "device_removed", REMOVED_MESSAGE, {}],
    [async () => new Response("<html>", { status: 502, statusText: "Bad Gateway" }), SyncApiError, 502, null, "Bad Gateway", {}],
    [async () => Promise.reject(new TypeError("Load failed")), SyncOfflineError, undefined, undefined, "The sync server could not be reached.", undefined],
  ];
  for (const [fetch, kind, status, code, message, details] of table) {
    const api = createSyncApi({ baseUrl: "https://sync.test", auth, fetch });
    const error = await api.append("b/1", { device: "d", after: 0, entries: ["x"] }).then(() => null, (failure) => failure);
    assert.ok(error instanceof kind, message);
    assert.deepEqual([error.status, error.code, error.message, error.details], [status, code, message, details]);
  }
});

test("backend calls go to the budget's own address with the device and sequence in the query", async () => {
  const seen = [];
  const fetch = async (url, init) => {
    seen.push([init.method, url, init.headers.Authorization]);
    return new Response(JSON.stringify({ entries: [], head: 0, more: false }), { status: 200 });
  };
  const api = createSyncApi({ baseUrl: "https://sync.test", auth: { getToken: () => "tok" }, fetch });

  await api.changes("b 1", { device: "d&1", after: 7, wait: 20 });
  await api.removeDevice("b 1", "d/2");

  assert.deepEqual(seen, [
    ["GET", "https://sync.test/api/budget-sync/budgets/b%201/changes?device=d%261&after=7&wait=20", "Bearer tok"],
    ["DELETE", "https://sync.test/api/budget-sync/budgets/b%201/devices/d%2F2", "Bearer tok"],
  ]);
});

test("a run refused for its rate tries again once the backend's wait is over", async () => {
  const { api } = fakeBackend();
  const host = fakeHost();
  const timers = fakeTimers();
  const { runner, published } = runnerOver(host, api);
  api.failWith = new SyncApiError("Too many changes at once.", { status: 429, code: "budget_sync_rate", details: { retryAfter: 30 } });
  const scheduler = createSyncScheduler({ runner, api, timers, now: timers.now });

  await scheduler.start();
  assert.deepEqual([published.at(-1).state, published.at(-1).message], ["error", "Too many changes at once."]);
  api.failWith = null;
  await timers.advance(29_000);
  assert.equal(host.statusCalls, 1);
  await timers.advance(1_000);
  assert.equal(host.statusCalls, 2);
  assert.equal(published.at(-1).state, "synced");
  scheduler.stop();
});

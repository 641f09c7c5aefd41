import { test } from "node:test";
import assert from "node:assert/strict";

import {
  NO_SNAPSHOT_MESSAGE,
  createSyncedBudget,
  joinSyncedBudget,
  passphraseProblem,
} from "../../client/public/js/budget_sync/setup.js";
import { budgetSyncStatusBadge } from "../../client/public/js/mvc/views/layouts/_budget_sync_status.js";
import { budgetSyncCards, recoveryKeyPanel } from "../../client/public/js/mvc/views/data/_budget_sync.js";
import { splitFlagsNotice } from "../../client/public/js/mvc/views/shared/_split_flags.js";
import { dataPage } from "../../client/public/js/mvc/views/data/show.js";
import { transactionCard } from "../../client/public/js/mvc/views/transactions/index.js";

const WRONG = "That passphrase or recovery key does not open this budget.";
const HOSTILE = `<img src=x onerror="alert(1)">&"'`;

// The host and the backend of a join or a create, each call noted in order.
const part = (seq, index, data) => ({ seq, part: index, parts: 2, data });
function fakes({ snapshotParts = 2, answers = [part(7, 0, "s0"), part(7, 1, "s1")], secret = "right passphrase" } = {}) {
  const calls = [];
  const waiting = [...answers];
  const host = {
    create: async () => (calls.push("create"), { keyEnvelope: "env", recoveryKey: "7K3F-Q9ZD" }),
    enable: async (args) => (calls.push(`enable ${args.budgetId} ${args.deviceId} ${args.deviceNumber}`), { enabled: true }),
    snapshot: async () => (calls.push("snapshot"), { seq: 0, uploadId: "u", parts: ["a", "b"] }),
    unlock: async (args) => {
      calls.push("unlock");
      if (args.secret !== secret) throw new Error(WRONG);
      return { ok: true };
    },
    join: async (args) => (calls.push(`join ${args.snapshotSeq} ${args.parts.join(",")}`), { staged: true }),
  };
  const api = {
    createBudget: async () => (calls.push("createBudget"), { budgetId: "b1", device: { id: "d0", number: 0 } }),
    uploadSnapshotPart: async (budgetId, { part }) => (calls.push(`upload ${part}`), { complete: part === 1 }),
    budget: async () => (calls.push("budget"), { keyEnvelope: "env", snapshotParts, snapshotSeq: 7 }),
    addDevice: async () => (calls.push("addDevice"), { device: { id: "d2", number: 2 } }),
    removeDevice: async (budgetId, id) => (calls.push(`removeDevice ${id}`), {}),
    snapshotPart: async (budgetId, index) => (calls.push(`part ${index}`), waiting.shift()),
  };
  return { host, api, calls };
}

test("the passphrase: long enough, and the same twice", () => {
  const table = [
    ["correct horse", "correct horse", null],
    ["short", "short", "The sync passphrase needs at least 10 characters."],
    ["correct horse", "correct house", "The two passphrases are not the same. Type the same passphrase twice."],
    ["0123456789", "0123456789", null],
  ];
  for (const [first, second, problem] of table) assert.equal(passphraseProblem(first, second), problem, `${first} / ${second}`);
});

test("a new synced budget: key, budget, sync on, then its first snapshot; the key is told even when the upload fails", async () => {
  const { host, api, calls } = fakes();
  assert.deepEqual(await createSyncedBudget({ host, api, passphrase: "p", deviceName: "n" }), { recoveryKey: "7K3F-Q9ZD", uploaded: true });
  assert.deepEqual(calls, ["create", "createBudget", "enable b1 d0 0", "snapshot", "upload 0", "upload 1"]);

  const failing = fakes();
  failing.api.uploadSnapshotPart = async () => {
    throw new Error("offline");
  };
  assert.deepEqual(await createSyncedBudget({ ...failing, passphrase: "p", deviceName: "n" }), { recoveryKey: "7K3F-Q9ZD", uploaded: false });
});

test("joining: what each answer leads to, and that a wrong secret or a no changes nothing", async () => {
  const table = [
    // case, fakes, confirm, outcome (or error), calls
    ["joined", {}, true, { staged: true }, ["budget", "unlock", "addDevice", "part 0", "part 1", "join 7 s0,s1"]],
    ["wrong secret", { secret: "other" }, true, WRONG, ["budget", "unlock"]],
    ["not confirmed", {}, false, { cancelled: true }, ["budget", "unlock"]],
    ["no snapshot yet", { snapshotParts: 0 }, true, NO_SNAPSHOT_MESSAGE, ["budget"]],
    [
      "a new snapshot came while reading",
      { answers: [part(7, 0, "s0"), part(9, 1, "t1"), part(9, 0, "t0"), part(9, 1, "t1")] },
      true,
      { staged: true },
      ["budget", "unlock", "addDevice", "part 0", "part 1", "part 0", "part 1", "join 9 t0,t1"],
    ],
  ];
  for (const [name, options, confirmed, expected, calls] of table) {
    const fake = fakes(options);
    const outcome = await joinSyncedBudget({
      ...fake,
      budgetId: "b1",
      secret: "right passphrase",
      deviceName: "n",
      confirm: async () => confirmed,
    }).catch((error) => error.message);
    assert.deepEqual(outcome, expected, name);
    assert.deepEqual(fake.calls, calls, name);
  }
});

test("a join that fails after this computer was added takes it off the budget again", async () => {
  const fake = fakes();
  fake.host.join = async () => {
    throw new Error("The snapshot could not be read.");
  };
  const outcome = await joinSyncedBudget({ ...fake, budgetId: "b1", secret: "right passphrase", deviceName: "n", confirm: async () => true }).catch(
    (error) => error.message,
  );
  assert.equal(outcome, "The snapshot could not be read.");
  assert.equal(fake.calls.at(-1), "removeDevice d2");
});

test("the navigation's sync status in each state", () => {
  const at = new Date("2027-01-04T16:05:00Z");
  const table = [
    // status, label, title ("" for no badge)
    [{ state: "off" }, null, ""],
    [null, null, ""],
    [{ state: "syncing", syncedAt: at }, "Syncing…", "Syncing this budget with your other computers"],
    [{ state: "synced", syncedAt: at }, "Synced 4:05 PM", "Last synced at 4:05 PM"],
    [{ state: "offline", syncedAt: at }, "Offline", "Offline: the sync server cannot be reached. Your changes are kept and sent once it can."],
    [{ state: "error", message: "Slow down." }, "Sync error", "Sync error: Slow down."],
  ];
  for (const [status, label, title] of table) {
    const html = budgetSyncStatusBadge(status, { timeZone: "UTC" }).replace(/\u202f/g, " ");
    if (!label) {
      assert.equal(html, "", JSON.stringify(status));
      continue;
    }
    assert.equal(/data-budget-sync-label[^>]*>([^<]*)</.exec(html)[1], label);
    assert.equal(/title="([^"]*)"/.exec(html)[1], title);
  }
  // The reason of an error is there for screen readers too.
  assert.match(budgetSyncStatusBadge({ state: "error", message: "Slow down." }), /<span class="sr-only">: Slow down\.<\/span>/);
});

test("names and sentences from the backend and the host reach the markup escaped", () => {
  const device = { id: `d"1`, number: 1, name: HOSTILE, lastSeenAt: null, removed: false };
  const pages = [
    budgetSyncStatusBadge({ state: "error", message: HOSTILE }),
    budgetSyncCards({ status: { enabled: true, deviceId: "me", pending: 0 }, devices: [device] }),
    budgetSyncCards({ status: { enabled: true, deviceId: "me" }, devices: null, devicesProblem: HOSTILE }),
    budgetSyncCards({ status: { enabled: false }, budgets: null, budgetsProblem: HOSTILE, notice: HOSTILE }),
    budgetSyncCards({ status: { enabled: false }, budgets: [{ budgetId: HOSTILE, createdAt: HOSTILE, headSeq: 3, devices: 2 }] }),
    dataPage({ backups: [], sync: { status: null, problem: HOSTILE } }),
    recoveryKeyPanel(HOSTILE),
  ];
  assert.match(pages.at(-2), /id="budget-sync-unavailable"/);
  for (const html of pages) {
    assert.doesNotMatch(html, /<img/, html);
    assert.doesNotMatch(html, /"alert\(1\)"/, html);
  }
});

test("the computers of the budget: this one marked, each other one with a Remove button, removed ones left out", () => {
  const html = budgetSyncCards({
    status: { enabled: true, deviceId: "me", pending: 0, flaggedSplits: 2 },
    devices: [
      { id: "me", number: 0, name: "Desk", lastSeenAt: "2027-01-04T10:00:00Z", removed: false },
      { id: "lap", number: 1, name: "Laptop", lastSeenAt: null, removed: false },
      { id: "old", number: 2, name: "Old one", lastSeenAt: null, removed: true },
    ],
  });
  const rows = [...html.matchAll(/data-sync-device="([^"]+)"[\s\S]*?<\/li>/g)].map(([row, id]) => [
    id,
    row.includes("data-this-computer"),
    row.includes("budget-sync#removeDevice"),
  ]);
  assert.deepEqual(rows, [
    ["me", true, false],
    ["lap", false, true],
  ]);
  assert.match(html, /2 transactions have split parts that no longer add up/);
  assert.equal(splitFlagsNotice(0), "");
});

test("a transaction whose split parts stopped adding up says so on its row and leads to its split", () => {
  const row = { id: 5, name: "Shop", amount: 10, date: "2027-01-02", account_name: "A", split_count: 2, budget_category_id: null };
  const table = [
    // flagged, deleted, marked
    [1, null, true],
    [0, null, false],
    [1, "2027-01-03T00:00:00Z", false],
  ];
  for (const [flagged, deleted, marked] of table) {
    const html = transactionCard({ ...row, split_flagged: flagged, deleted_at: deleted }, new Map());
    const marker = /<a href="([^"]+)"[^>]*data-split-flag[^>]*>.*?Split parts don't add up<\/a>/.exec(html);
    assert.equal(Boolean(marker), marked, JSON.stringify({ flagged, deleted }));
    if (marker) assert.equal(marker[1], "/transactions/5/splits/new");
  }
});

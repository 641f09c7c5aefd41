// Kills the real app with SIGKILL at random moments while it writes (splits,
// a store import, the session store) and checks what it left on disk. The
// moments come from a seeded generator: a failure prints its seed, and
// TALLYFERN_CRASH_SEED=<seed> repeats the same moments; TALLYFERN_CRASH_KILLS
// sets how many kills each scenario makes.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, localSessionToken, makeHome } from "./lib/app.js";

const SEED = Number(process.env.TALLYFERN_CRASH_SEED ?? Date.now() % 2 ** 31);
const KILLS = Number(process.env.TALLYFERN_CRASH_KILLS ?? 2);

/** Mulberry32: small, seedable and good enough to spread the kills. */
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  return { between: (low, high) => Math.floor(low + next() * (high - low)) };
}

/** Runs SQL on a store file with the sqlite3 program, as another reader would after the crash. */
function sqlite(file, sql) {
  return execFileSync("sqlite3", ["-json", file, sql], { encoding: "utf8" }).trim();
}

function integrity(file) {
  return JSON.parse(sqlite(file, "PRAGMA integrity_check"))[0].integrity_check;
}

const booted = (app) => app.waitFor(() => app.script("return Boolean(document.getElementById('app-nav'))"), { message: "boot" });

describe("the store and the session survive the app being killed at any moment", () => {
  const random = generator(SEED);
  let app;
  let home;

  before(async () => {
    home = makeHome("crash");
    app = await App.start({ home });
    await booted(app);
  });
  after(async () => {
    await app?.quit();
    if (home) rmSync(home.home, { recursive: true, force: true });
  });

  const store = () => join(home.appData, "tallyfern.db");
  const restart = async () => {
    await app.restart();
    await booted(app);
  };

  test(`splits saved in a loop are never half saved (seed ${SEED})`, async () => {
    await app.inPage(`
      const budget = await m.Budget.findOrCreateForMonth('2026-12', 1);
      const group = await m.CategoryGroup.create({ name: 'Everyday', position: 0 });
      for (const name of ['Food', 'Fun', 'Rent', 'Travel']) {
        await m.BudgetCategory.create({ budget_id: budget.id, category_group_id: group.id, name, planned_amount: 100 });
      }
      for (const amount of [100, 250.5, 19.99, 1234.56, 3]) {
        await m.Transaction.create({ account_id: 1, amount, date: '2026-12-10', name: 'Purchase ' + amount,
          pending: 0, is_income: 0, untracked: 0 });
      }
      return null;`);

    for (let kill = 0; kill < KILLS; kill++) {
      // Each pass replaces one transaction's splits with 2 to 6 new parts in
      // whole cents that add up to its amount.
      await app.script(`window.__saving = (async () => {
          const { replaceSplits } = await import('/js/mvc/models/transaction_split_batch.js');
          const { dbExec } = await import('/js/db.js');
          const categories = (await dbExec('SELECT id FROM budget_categories')).map((row) => row.id);
          const parents = await dbExec('SELECT id, amount FROM transactions');
          for (let pass = 0; ; pass++) {
            const { id, amount } = parents[pass % parents.length];
            const count = 2 + (pass % 5);
            let left = Math.round(amount * 100);
            const parts = [];
            for (let i = 0; i < count; i++) {
              const cents = i === count - 1 ? left : Math.floor(left / (count - i)) + (pass % 3);
              left -= cents;
              parts.push({ categoryId: categories[(pass + i) % categories.length], amount: cents / 100 });
            }
            await replaceSplits(id, parts);
            window.__passes = pass + 1;
          }
        })();
        return true;`);
      await app.waitFor(() => app.script("return window.__passes > 0"), { message: "the first saved split" });
      await sleep(random.between(0, 1500));
      await app.kill();

      assert.equal(integrity(store()), "ok", `kill ${kill}`);
      const parents = JSON.parse(
        sqlite(
          store(),
          `SELECT t.id, t.amount, t.budget_category_id AS direct, COUNT(s.id) AS parts, ROUND(TOTAL(s.amount), 2) AS total
           FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id GROUP BY t.id`,
        ),
      );
      for (const parent of parents) {
        if (parent.parts === 0) continue;
        assert.equal(Math.round(parent.total * 100), Math.round(parent.amount * 100), `kill ${kill}: ${JSON.stringify(parent)}`);
        assert.equal(parent.direct, null, `kill ${kill}: a split transaction keeps no direct category`);
      }
      await restart();
    }
  });

  test(`an import killed at any step leaves the previous store or the imported one, whole (seed ${SEED})`, async () => {
    // Two stores told apart by a marker fund, each with enough rows that
    // copying it takes a moment; the app runs on "a" and imports the other.
    const files = { a: join(home.appData, "crash-state-a.sqlite3"), b: join(home.appData, "crash-state-b.sqlite3") };
    for (const [state, rows] of [["b", 3000], ["a", 2000]]) {
      await app.inPage(
        `await dbRun('DELETE FROM transactions');
         await dbRun('DELETE FROM transaction_splits');
         await dbRun('DELETE FROM sinking_funds');
         await m.SinkingFund.create({ user_id: 1, name: 'state ' + args[0], goal_amount: 1, current_amount: 0 });
         await dbRun(\`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
           INSERT INTO transactions (account_id, name, amount, date) SELECT 1, 'row ' || i, i * 0.01, '2026-12-10' FROM n\`, [args[1]]);
         const { SqlDatabase } = await import('/js/vendor/shell-bindings.js');
         await SqlDatabase.get('sqlite:tallyfern.db').execute('VACUUM INTO ?', [args[2]]);
         return null;`,
        state,
        rows,
        files[state],
      );
    }
    const digest = (file) => sqlite(file, "SELECT (SELECT group_concat(name) FROM sinking_funds) AS state, COUNT(*) AS rows, ROUND(TOTAL(amount), 2) AS total FROM transactions");
    const expected = { a: digest(files.a), b: digest(files.b) };
    const current = async () => {
      const [state] = await app.inPage("return (await dbExec('SELECT name FROM sinking_funds')).map((row) => row.name);");
      return state?.replace("state ", "");
    };

    let now = "a";
    for (let kill = 0; kill < KILLS; kill++) {
      const other = now === "a" ? "b" : "a";
      await app.asyncScript("(await import('/js/router.js')).navigate('/data')");
      await app.waitFor(() => app.find("[data-data-target=importBtn]"), { message: "the data page" });
      await (await app.find("[data-data-target=fileInput]")).sendKeys(files[other]);
      await app.click("[data-data-target=importBtn]");
      await app.dialog();
      await app.answerDialog("ok");
      await sleep(random.between(0, 2500));
      await app.kill();

      // The next start finishes or drops what the killed one left.
      await restart();
      const state = await current();
      assert.ok(state === now || state === other, `kill ${kill}: the store is ${state}`);
      assert.equal(integrity(store()), "ok", `kill ${kill}`);
      assert.equal(digest(store()), expected[state], `kill ${kill}: the ${state} store is whole`);
      assert.ok(!existsSync(join(home.appData, "pending_import.db")), `kill ${kill}: nothing is left staged`);
      now = state;
    }
  });

  test(`the session store holds the old or the new session whenever it is killed (seed ${SEED})`, async () => {
    const stored = async () => {
      const { code, stdout } = await app.run("secret-tool", ["lookup", "application", "com.tallyfern.app"]);
      return code === 0 && stdout !== "" ? JSON.parse(stdout) : null;
    };
    const sessionFile = join(home.appData, "auth.json");
    const session = (n) => ({ zelk_token: localSessionToken({ actorId: n }), zelk_refresh_token: `refresh-${n}`, zelk_keypair: "k".repeat(2000) + n });

    // Writes in a loop: each stores a whole new map.
    for (let kill = 0; kill < KILLS; kill++) {
      await app.script(`window.__writing = (async () => {
          const { authStoreShell } = await import('/js/auth_store_shell.js');
          await authStoreShell.hydrate();
          for (let n = 0; ; n++) {
            await authStoreShell.setItem('zelk_refresh_token', 'rotated-' + n);
            window.__written = n + 1;
          }
        })();
        return true;`);
      await app.waitFor(() => app.script("return window.__written > 0"), { message: "the first session write" });
      await sleep(random.between(0, 1000));
      await app.kill();
      const map = await stored();
      assert.match(map?.zelk_refresh_token ?? "", /^rotated-\d+$/, `kill ${kill}`);
      assert.ok(map.zelk_token, `kill ${kill}: the access token stays beside it`);
      await restart();
    }

    // A start killed after storing a moved session but before removing its
    // file leaves both; the next start keeps the stored session and drops the
    // file, which would otherwise keep its secrets on disk.
    const kept = await stored();
    app.writeSessionFile(session(1));
    await restart();
    assert.deepEqual(await stored(), kept, "the stored session wins over a left file");
    assert.ok(!existsSync(sessionFile), "the left session file is removed");

    // The move of a session file into the credential store at start.
    let signedIn = null;
    for (let kill = 0; kill < KILLS; kill++) {
      await app.run("secret-tool", ["clear", "application", "com.tallyfern.app"]);
      const moved = session(kill + 10);
      app.writeSessionFile(moved);
      const starting = app.restart();
      await sleep(random.between(0, 3000));
      await app.kill();
      await starting.catch(() => {});

      const item = await stored();
      const file = existsSync(sessionFile) ? JSON.parse(readFileSync(sessionFile, "utf8")) : null;
      assert.ok(item !== null || file !== null, `kill ${kill}: the session is gone`);
      if (item !== null) assert.deepEqual(item, moved, `kill ${kill}: the stored session`);
      if (file !== null) assert.deepEqual(file, moved, `kill ${kill}: the session file`);
      signedIn = moved;
    }
    await restart();
    assert.deepEqual(await stored(), signedIn, "the last session is stored");
    assert.ok(!existsSync(sessionFile), "and its file is gone");
  });
});

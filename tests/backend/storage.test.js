// The database schema across versions: a data file made before the schema
// kept migrations is brought up to date at start with its data intact.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { BACKEND_DATABASE, invoke, registerUser, request, startBackend } from "../lib/backend_server.js";

const sqlite = (file, sql) => {
  const result = spawnSync("sqlite3", [file, sql], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout.trim();
};

test(
  "a SQLite file from before migrations keeps its accounts and has its cut-off calls refunded",
  { skip: BACKEND_DATABASE === "sqlite" ? false : "this is about SQLite files" },
  async () => {
    const dir = mkdtempSync(join(tmpdir(), "tallyfern-backend-"));
    const backend = await startBackend({ dataDir: dir });
    try {
      const user = await registerUser(backend.baseUrl);
      await backend.stop();
      // What an older server left: no schema_migrations, no server columns,
      // and a paid call that was running when it was killed (half a cent).
      const file = join(dir, "backend.db");
      sqlite(
        file,
        "DROP TABLE schema_migrations; DROP TABLE server_instances; DROP TABLE login_failures;" +
          " DROP TABLE budget_sync_snapshot_parts; DROP TABLE budget_sync_entries; DROP TABLE budget_sync_devices;" +
          " DROP TABLE budget_sync_budgets;" +
          " ALTER TABLE usage_log DROP COLUMN instance;" +
          " INSERT INTO usage_log (user_id, capability, provider, raw_cost_millicents, markup_millicents," +
          " charged_millicents, status, invoked_at) SELECT id, 'get_accounts', 'plaid', 400, 100, 500, 'pending'," +
          " '2026-01-01T00:00:00Z' FROM users;",
      );
      await backend.restart();

      const login = await request(backend.baseUrl, "/api/auth/login", {
        method: "POST",
        body: { email: user.email, password: user.password },
      });
      assert.equal(login.status, 200);
      const balance = await invoke(backend.baseUrl, login.body.token, "get_balance");
      assert.equal(balance.body.balance_dollars, 1.005);
      const log = await request(backend.baseUrl, "/api/usage/log?status=interrupted", { token: login.body.token });
      assert.equal(log.body.total, 1);
      assert.equal(sqlite(file, "SELECT group_concat(version) FROM schema_migrations"), "1,2,3");
    } finally {
      await backend.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  },
);

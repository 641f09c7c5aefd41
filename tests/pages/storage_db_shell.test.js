import { test } from "node:test";
import assert from "node:assert/strict";

import { LAST_INSERT_ID_RE } from "../../client/public/js/db-shell.js";

test("the id query is recognised in every spelling the record base may send, and only then", () => {
  const cases = [
    ["SELECT last_insert_rowid() AS id", true],
    ["select last_insert_rowid() as id", true],
    ["  \n\tSELECT  last_insert_rowid()\nAS   id ;  ", true],
    ["SELECT last_insert_rowid() AS id;", true],
    ["SELECT last_insert_rowid() AS new_id", false],
    ["SELECT last_insert_rowid() AS ids", false],
    ["SELECT last_insert_rowid()", false],
    ["SELECT last_insert_rowid() AS id;;", false],
    ["SELECT last_insert_rowid() AS id; DELETE FROM budgets", false],
    ["SELECT last_insert_rowid() AS id FROM budgets", false],
    ["SELECT last_insert_rowid()AS id", false],
  ];
  for (const [sql, local] of cases) assert.equal(LAST_INSERT_ID_RE.test(sql), local, JSON.stringify(sql));
});

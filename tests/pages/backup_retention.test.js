import { test } from "node:test";
import assert from "node:assert/strict";

import { backupsToKeep, isoWeekKey } from "../../client/public/js/backups/retention.js";
import { backupName, parseBackupName } from "../../client/public/js/backups/catalogue.js";

// A backup named after its local date and hour, e.g. "2026-12-18 09".
const at = (day, hour = 9) => {
  const [y, m, d] = day.split("-").map(Number);
  return { name: `${day} ${String(hour).padStart(2, "0")}`, takenAt: new Date(y, m - 1, d, hour).getTime() };
};
const kept = (backups, keep) => [...backupsToKeep(backups, keep)].sort();

// Every day from `first` through `last`, one backup each at 9:00.
function daily(first, last) {
  const out = [];
  const day = new Date(`${first}T12:00:00`);
  while (day <= new Date(`${last}T12:00:00`)) {
    out.push(at(`${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`));
    day.setDate(day.getDate() + 1);
  }
  return out;
}

test("a year of daily backups keeps the last 7 days, the newest of 4 ISO weeks and of 12 months", () => {
  // Friday 2026-12-18 is the newest; Monday 2026-12-14 starts its ISO week.
  const year = daily("2025-12-01", "2026-12-18");
  assert.deepEqual(kept(year), [
    // Months, each ending on its last day (December 2026's is its newest day).
    "2026-01-31 09", "2026-02-28 09", "2026-03-31 09", "2026-04-30 09", "2026-05-31 09", "2026-06-30 09",
    "2026-07-31 09", "2026-08-31 09", "2026-09-30 09", "2026-10-31 09", "2026-11-30 09",
    // Weeks, each ending on its Sunday: the 4th newest week ended 2026-11-29.
    "2026-11-29 09", "2026-12-06 09", "2026-12-13 09",
    // Days.
    "2026-12-12 09", "2026-12-13 09", "2026-12-14 09", "2026-12-15 09", "2026-12-16 09", "2026-12-17 09", "2026-12-18 09",
  ].filter((name, i, all) => all.indexOf(name) === i).sort());
});

test("the rule by table: several a day, gaps, reasons and small limits", () => {
  // [what, backups, limits, kept]
  const cases = [
    ["nothing kept from nothing", [], undefined, []],
    ["one backup is always kept", [at("2020-01-01")], undefined, ["2020-01-01 09"]],
    [
      "the newest of a day wins, whatever it was made for",
      [at("2026-12-18", 8), at("2026-12-18", 14), at("2026-12-18", 11)],
      undefined,
      ["2026-12-18 14"],
    ],
    [
      "days that have a backup count, not calendar days: a month's gap loses nothing",
      [at("2026-10-01"), at("2026-10-02"), at("2026-11-20"), at("2026-12-18")],
      { days: 3, weeks: 0, months: 0 },
      ["2026-10-02 09", "2026-11-20 09", "2026-12-18 09"],
    ],
    [
      "a week runs Monday to Sunday",
      [at("2026-12-13"), at("2026-12-14"), at("2026-12-15")],
      { days: 0, weeks: 2, months: 0 },
      ["2026-12-13 09", "2026-12-15 09"],
    ],
    [
      "an ISO week across New Year is one week",
      [at("2026-12-28"), at("2026-12-31"), at("2027-01-03"), at("2027-01-04")],
      { days: 0, weeks: 2, months: 0 },
      ["2027-01-03 09", "2027-01-04 09"],
    ],
    [
      "months keep their newest; older months past the limit go",
      [at("2026-09-30"), at("2026-10-05"), at("2026-10-20"), at("2026-11-01")],
      { days: 0, weeks: 0, months: 2 },
      ["2026-10-20 09", "2026-11-01 09"],
    ],
  ];
  for (const [what, backups, limits, expected] of cases) assert.deepEqual(kept(backups, limits), expected, what);
});

test("ISO weeks at the year's edges", () => {
  // [local date, week]
  const cases = [
    [[2026, 11, 31], "2026-W53"],
    [[2027, 0, 3], "2026-W53"],
    [[2027, 0, 4], "2027-W01"],
    [[2024, 11, 30], "2025-W01"],
    [[2021, 0, 3], "2020-W53"],
    [[2026, 11, 18], "2026-W51"],
  ];
  for (const [[y, m, d], week] of cases) assert.equal(isoWeekKey(new Date(y, m, d, 23, 30)), week, `${y}-${m + 1}-${d}`);
});

test("backup names carry the moment and the reason, and only such names are backups", () => {
  const date = new Date(Date.UTC(2026, 11, 18, 15, 40, 12, 345));
  const name = backupName(date, "statement");
  assert.equal(name, "backup-20261218T154012345Z-statement.db");
  assert.deepEqual(parseBackupName(name), {
    name,
    takenAt: date.getTime(),
    reason: "statement",
    label: "Before statement import",
  });
  assert.throws(() => backupName(date, "whim"), /unknown backup reason/);
  for (const other of [
    "backup-20261218T154012345Z-whim.db",
    "backup-20261218T154012Z-daily.db",
    "backup-20261218T154012345Z-daily.db-wal",
    "tallyfern.db",
    "backup-20261318T154012345Z-daily.db",
  ]) {
    assert.equal(parseBackupName(other), null, other);
  }
});

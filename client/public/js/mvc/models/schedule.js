// Scheduled transactions and the occurrences they have reached. A schedule
// names a category of one month; an occurrence in another month takes that
// month's category of the same name in the group of the same name (the
// identity merchant rules and date moves use), or none when it has none.
//
// Entering an occurrence is guarded by the postings' unique key inside one
// database transaction: two runs at once, in one window or two, enter each
// date once.

import { ApplicationModel } from "./application_model.js";
import { BudgetCategory } from "./budget_category.js";
import { dbBatch } from "../../db.js";
import { categoryKey } from "../rule_book.js";

const WITH_NAMES = `SELECT schedules.*, accounts.name AS account_name,
  budget_categories.name AS category_name, budget_categories.category_group_id AS category_group_id,
  budget_categories.budget_id AS category_budget_id, category_groups.name AS group_name,
  substr(budgets.month, 1, 7) AS category_month
FROM schedules
LEFT JOIN accounts ON accounts.id = schedules.account_id
LEFT JOIN budget_categories ON budget_categories.id = schedules.budget_category_id
LEFT JOIN category_groups ON category_groups.id = budget_categories.category_group_id
LEFT JOIN budgets ON budgets.id = budget_categories.budget_id`;

// The fields a schedule is saved with; the form's reading gives exactly these.
const FIELDS = [
  "name",
  "merchant_name",
  "amount",
  "amount_tolerance",
  "account_id",
  "budget_category_id",
  "frequency",
  "interval",
  "start_date",
  "day_of_month",
  "end_date",
  "occurrence_count",
  "needs_approval",
  "notes",
];

// An occurrence becomes a transaction only while it has no posting row, and
// the posting row names the transaction the statement before it stored
// (both run in one transaction, under the write lock, one after the other).
const ENTER_SQL = `INSERT INTO transactions (id, account_id, budget_category_id, name, merchant_name, amount, date,
  pending, is_income, untracked, notes, schedule_id, created_at, updated_at)
SELECT next_row_id('transactions'), ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, ?, ?
WHERE EXISTS (SELECT 1 FROM schedules WHERE id = ?)
  AND NOT EXISTS (SELECT 1 FROM schedule_postings WHERE schedule_id = ? AND scheduled_date = ?)`;
const POST_ENTERED_SQL = `INSERT INTO schedule_postings (id, schedule_id, scheduled_date, status, transaction_id, created_at, updated_at)
SELECT next_row_id('schedule_postings'), ?, ?, 'entered', last_insert_rowid(), ?, ? WHERE EXISTS (SELECT 1 FROM schedules WHERE id = ?)
ON CONFLICT (schedule_id, scheduled_date) DO NOTHING`;
const POST_AWAITING_SQL = `INSERT INTO schedule_postings (id, schedule_id, scheduled_date, status, created_at, updated_at)
SELECT next_row_id('schedule_postings'), ?, ?, 'awaiting', ?, ? WHERE EXISTS (SELECT 1 FROM schedules WHERE id = ?)
ON CONFLICT (schedule_id, scheduled_date) DO NOTHING`;

// Approving: the transaction only while the posting still waits, then the
// posting names it.
const APPROVE_ENTER_SQL = `INSERT INTO transactions (id, account_id, budget_category_id, name, merchant_name, amount, date,
  pending, is_income, untracked, notes, schedule_id, created_at, updated_at)
SELECT next_row_id('transactions'), ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, ?, ?
WHERE EXISTS (SELECT 1 FROM schedule_postings WHERE id = ? AND status = 'awaiting')`;
const APPROVE_POST_SQL = `UPDATE schedule_postings SET status = 'entered', transaction_id = last_insert_rowid(), updated_at = ?
WHERE id = ? AND status = 'awaiting'`;

export class Schedule extends ApplicationModel {
  static get tableName() {
    return "schedules";
  }

  /** Every schedule with its account's name and its category's name, group and month key, by name. */
  static all() {
    return this.exec(`${WITH_NAMES} ORDER BY lower(schedules.name), schedules.id`);
  }

  static async find(id) {
    const rows = await this.exec(`${WITH_NAMES} WHERE schedules.id = ?`, [id]);
    return rows[0] ?? null;
  }

  /** Stores a schedule from `fields` (as readScheduleForm gives them); occurrences before `today` are left to the user. */
  static createFrom(fields, { today, step = null }) {
    return this.create({ ...pick(fields), entered_from: today }, { step });
  }

  /**
   * Changes a schedule. Occurrences before `today` that have no posting are
   * never entered afterwards: new dates the change gives the past are the
   * user's own.
   */
  static async updateFrom(id, fields, { today, step = null }) {
    const now = this.now();
    const names = FIELDS;
    await this.run(
      `UPDATE schedules SET ${names.map((name) => `${name} = ?`).join(", ")},
  entered_from = CASE WHEN entered_from IS NOT NULL AND entered_from > ? THEN entered_from ELSE ? END, updated_at = ?
WHERE id = ?`,
      [...names.map((name) => fields[name] ?? null), today, today, now, id],
      step,
    );
    return this.find(id);
  }

  /** Deletes a schedule and its postings in one step; transactions it entered stay. */
  static async destroyWithPostings(id, { step = null } = {}) {
    await dbBatch(
      [
        { query: "DELETE FROM schedule_postings WHERE schedule_id = ?", values: [id] },
        { query: "DELETE FROM schedules WHERE id = ?", values: [id] },
      ],
      step,
    );
  }

  /** The posting rows ({ schedule_id, scheduled_date, status }) dated from `from` through `to`. */
  /** The newest date each schedule has a posting for: a Map from schedule id to "YYYY-MM-DD". */
  static async lastPostedDates() {
    const rows = await this.exec(
      "SELECT schedule_id, MAX(scheduled_date) AS last FROM schedule_postings GROUP BY schedule_id",
    );
    return new Map(rows.map((row) => [Number(row.schedule_id), row.last]));
  }

  static postings(from, to) {
    return this.exec(
      `SELECT schedule_id, scheduled_date, status FROM schedule_postings
WHERE scheduled_date >= ? AND scheduled_date <= ? ORDER BY scheduled_date`,
      [from, to],
    );
  }

  /**
   * The category each month gives a schedule's category: a Map from month
   * key to a Map from categoryKey to category id, read from the first budget
   * of each month as Budget.findByMonth finds it.
   */
  static async monthCategories(months) {
    const byMonth = new Map(months.map((month) => [month, new Map()]));
    if (months.length === 0) return byMonth;
    const rows = await BudgetCategory.ofFirstBudgets(months);
    for (const row of rows) {
      const keys = byMonth.get(row.month_key);
      const key = categoryKey(row);
      // Of two categories with one name in one group, the older one counts.
      if (keys && !keys.has(key)) keys.set(key, row.id);
    }
    return byMonth;
  }

  /**
   * Enters `due` occurrences ({ schedule, date, categoryId }) in one
   * database transaction: a transaction and its 'entered' posting, or only
   * an 'awaiting' posting for a schedule that waits for approval. A date that
   * has a posting by then is left as it is. Written without an undo step: it
   * is the app's own doing. Answers how many were entered and how many wait.
   */
  static async enterDue(due) {
    if (due.length === 0) return { entered: 0, awaiting: 0 };
    const now = this.now();
    const statements = [];
    for (const { schedule, date, categoryId } of due) {
      const id = schedule.id;
      if (schedule.needs_approval) {
        statements.push({ query: POST_AWAITING_SQL, values: [id, date, now, now, id] });
        continue;
      }
      statements.push(
        { query: ENTER_SQL, values: [...transactionValues(schedule, date, categoryId, now), id, id, date] },
        { query: POST_ENTERED_SQL, values: [id, date, now, now, id] },
      );
    }
    const results = await dbBatch(statements);
    // What each statement changed: a date another run took first counts in neither.
    let entered = 0;
    let awaiting = 0;
    let at = 0;
    for (const { schedule } of due) {
      if (schedule.needs_approval) {
        awaiting += results[at]?.rowsAffected ?? 0;
        at += 1;
      } else {
        entered += results[at + 1]?.rowsAffected ?? 0;
        at += 2;
      }
    }
    return { entered, awaiting };
  }

  /** The occurrences waiting for approval, oldest first, each with its schedule's fields and account name. */
  static awaiting() {
    return this.exec(
      `SELECT schedule_postings.id AS posting_id, schedule_postings.scheduled_date, schedules.id AS schedule_id,
  schedules.name, schedules.merchant_name, schedules.amount, schedules.amount_tolerance, accounts.name AS account_name
FROM schedule_postings
JOIN schedules ON schedules.id = schedule_postings.schedule_id
LEFT JOIN accounts ON accounts.id = schedules.account_id
WHERE schedule_postings.status = 'awaiting'
ORDER BY schedule_postings.scheduled_date, lower(schedules.name), schedule_postings.id`,
    );
  }

  /** The posting `postingId` with its schedule (as `find` gives it), or null. */
  static async posting(postingId) {
    const [posting] = await this.exec("SELECT * FROM schedule_postings WHERE id = ?", [postingId]);
    if (!posting) return null;
    const schedule = await this.find(posting.schedule_id);
    return schedule ? { posting, schedule } : null;
  }

  /**
   * Enters a waiting occurrence as its transaction (with `categoryId`, the
   * category of its month) and marks it entered, in one step. One that no
   * longer waits is left as it is. Answers whether it was entered.
   */
  static async approve({ posting, schedule }, categoryId, { step = null } = {}) {
    const now = this.now();
    const results = await dbBatch(
      [
        {
          query: APPROVE_ENTER_SQL,
          values: [...transactionValues(schedule, posting.scheduled_date, categoryId, now), posting.id],
        },
        { query: APPROVE_POST_SQL, values: [now, posting.id] },
      ],
      step,
    );
    return (results[1]?.rowsAffected ?? 0) > 0;
  }

  /** Marks a waiting occurrence skipped; it never counts anywhere. */
  static skip(postingId, { step = null } = {}) {
    return this.run(
      "UPDATE schedule_postings SET status = 'skipped', updated_at = ? WHERE id = ? AND status = 'awaiting'",
      [this.now(), postingId],
      step,
    );
  }
}

/** The category key of a schedule row as `all` and `find` give it, or null without a category. */
export function scheduleCategoryKey(schedule) {
  if (schedule.category_name === null || schedule.category_name === undefined) return null;
  return categoryKey({ name: schedule.category_name, group_name: schedule.group_name, category_group_id: schedule.category_group_id });
}

// Internal

function pick(fields) {
  return Object.fromEntries(FIELDS.map((name) => [name, fields[name] ?? null]));
}

// The transaction an occurrence becomes: money in (a negative amount) is income.
function transactionValues(schedule, date, categoryId, now) {
  const income = Number(schedule.amount) < 0;
  return [
    schedule.account_id,
    income ? null : categoryId,
    schedule.name,
    schedule.merchant_name || null,
    Number(schedule.amount),
    date,
    income ? 1 : 0,
    schedule.notes || null,
    schedule.id,
    now,
    now,
  ];
}

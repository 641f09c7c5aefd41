// Entering the occurrences that have come due: at each start, after the
// migrations, and at each local midnight while the app runs. Each run is one
// database transaction in which every date is guarded by the postings' unique
// key, so starts at once, or two windows, enter a date once, and an app closed
// for weeks enters each missed date once. The run is the app's own doing, not
// a user's step: it leaves the undo history as it is, and an undo whose rows
// it has changed since is refused by the history.

import { Account, Schedule } from "../mvc/models/index.js";
import { scheduleCategoryKey } from "../mvc/models/schedule.js";
import { addDays, localToday, occurrences } from "./recurrence.js";

/** Fired on the document after a run entered or queued anything; `detail` is { entered, awaiting }. */
export const SCHEDULES_POSTED = "schedules:posted";

/**
 * Enters every occurrence dated up to `today` that has no posting yet.
 * Answers { entered, awaiting }: what this run stored (a date another run
 * took first counts in neither). Rejects with SQLite's message; then nothing
 * of this run is stored.
 */
export async function postDueSchedules({ today = localToday() } = {}) {
  const schedules = (await Schedule.all()).filter((schedule) => schedule.start_date <= today);
  if (schedules.length === 0) return { entered: 0, awaiting: 0 };

  // Every run enters all of a schedule's dates up to its day, so only those
  // after a schedule's newest posting can still be due: a long history is
  // never walked again. A date another run takes meanwhile is left to it by
  // the postings' unique key.
  const lastPosted = await Schedule.lastPostedDates();
  const due = [];
  for (const schedule of schedules) {
    let from = schedule.entered_from && schedule.entered_from > schedule.start_date ? schedule.entered_from : schedule.start_date;
    const last = lastPosted.get(Number(schedule.id));
    if (last && last >= from) from = addDays(last, 1);
    for (const date of occurrences(schedule, { from, to: today })) due.push({ schedule, date });
  }
  if (due.length === 0) return { entered: 0, awaiting: 0 };

  // A schedule stored without an account enters on the cash account, as hand entry does.
  if (due.some(({ schedule }) => schedule.account_id === null)) {
    const cash = await Account.findOrCreateCash();
    for (const item of due) if (item.schedule.account_id === null) item.schedule = { ...item.schedule, account_id: cash.id };
  }
  const categories = await Schedule.monthCategories([...new Set(due.map(({ date }) => date.slice(0, 7)))]);
  for (const item of due) item.categoryId = categoryInMonth(item.schedule, item.date.slice(0, 7), categories);

  const result = await Schedule.enterDue(due);
  if ((result.entered || result.awaiting) && globalThis.document) {
    document.dispatchEvent(new CustomEvent(SCHEDULES_POSTED, { detail: result }));
  }
  return result;
}

/**
 * The category an occurrence in `month` takes: the schedule's own in its own
 * month, else that month's category of the same name in the group of the
 * same name, else none. `categories` as Schedule.monthCategories gives them.
 */
export function categoryInMonth(schedule, month, categories) {
  if (schedule.budget_category_id === null || schedule.budget_category_id === undefined) return null;
  if (schedule.category_month === month) return schedule.budget_category_id;
  const key = scheduleCategoryKey(schedule);
  return key === null ? null : (categories.get(month)?.get(key) ?? null);
}

/**
 * Runs a posting at each coming local midnight for as long as the page
 * lives; answers a function that stops it. The timer is armed afresh after
 * each run, so a clock change or a suspended computer costs at most one late run.
 */
export function postAtEachMidnight({ post = postDueSchedules } = {}) {
  let timer = null;
  let stopped = false;
  const arm = () => {
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 1);
    timer = setTimeout(run, Math.max(1000, midnight - now));
  };
  const run = async () => {
    try {
      await post();
    } catch (error) {
      console.warn("[schedules] the midnight posting failed:", error?.message ?? error);
    }
    if (!stopped) arm();
  };
  arm();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

// Deciding a scheduled date that waits for the user's approval: approving
// enters it as its transaction (with its month's category), skipping keeps it
// out of every figure for good. Each is one undo step.

import { Account, Schedule } from "../mvc/models/index.js";
import { newStep } from "../history/step.js";
import { categoryInMonth } from "./posting.js";
import { dateText } from "./recurrence.js";

/** Enters the waiting posting `postingId`; answers whether it was still waiting. */
export async function approveOccurrence(postingId) {
  const found = await Schedule.posting(postingId);
  if (!found || found.posting.status !== "awaiting") return false;
  const month = String(found.posting.scheduled_date).slice(0, 7);
  const categories = await Schedule.monthCategories([month]);
  const categoryId = categoryInMonth(found.schedule, month, categories);
  // A schedule stored without an account enters on the cash account, as hand entry does.
  if (found.schedule.account_id === null) found.schedule.account_id = (await Account.findOrCreateCash()).id;
  const step = newStep(`approve ${found.schedule.name} of ${dateText(found.posting.scheduled_date)}`);
  return Schedule.approve(found, categoryId, { step });
}

/** Skips the waiting posting `postingId`. */
export async function skipOccurrence(postingId) {
  const found = await Schedule.posting(postingId);
  if (!found || found.posting.status !== "awaiting") return;
  await Schedule.skip(postingId, { step: newStep(`skip ${found.schedule.name} of ${dateText(found.posting.scheduled_date)}`) });
}

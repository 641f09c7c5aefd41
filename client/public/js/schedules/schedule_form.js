// Reading the schedule form into the fields a schedule is stored with, with
// the reason it cannot be saved when it cannot. Pure: no page, no store.

import { FREQUENCIES, dayNumber } from "./recurrence.js";

const MAX_INTERVAL = 999;
const MAX_COUNT = 9999;

const text = (data, name) => String(data.get(name) ?? "").trim();
const cents = (value) => Math.round(value * 100) / 100;

function wholeIn(value, min, max) {
  if (!/^\d+$/.test(value)) return null;
  const number = Number(value);
  return number >= min && number <= max ? number : null;
}

/**
 * `data` is the form's FormData (or anything with get(name)). Answers
 * { fields } ready for Schedule.createFrom and updateFrom (account_id null
 * means the cash account), or { error } with the words to show. The typed
 * sign of the amount never counts: the type decides it (money out positive,
 * money in negative, as transactions have it). Income takes no category,
 * since income counts in no category's spending.
 */
export function readScheduleForm(data) {
  const name = text(data, "name");
  if (!name) return { error: "Give the schedule a name." };

  const typed = parseFloat(text(data, "amount"));
  const amount = cents(Math.abs(typed));
  if (!Number.isFinite(typed) || amount === 0) return { error: "Enter an amount above zero." };
  const income = text(data, "transaction_type") === "income";

  let tolerance = 0;
  if (text(data, "amount_kind") === "about") {
    const typedTolerance = parseFloat(text(data, "amount_tolerance"));
    tolerance = cents(Math.abs(typedTolerance));
    if (!Number.isFinite(typedTolerance) || tolerance === 0) {
      return { error: "Enter how much an “about” amount may differ, or make it fixed." };
    }
  }

  const frequency = text(data, "frequency");
  if (!FREQUENCIES.includes(frequency)) return { error: "Choose how often it repeats." };
  const startDate = text(data, "start_date");
  if (dayNumber(startDate) === null) return { error: "Enter the first date." };

  // An empty "every" field means every one.
  const interval = frequency === "once" ? 1 : wholeIn(text(data, "interval") || "1", 1, MAX_INTERVAL);
  if (interval === null) return { error: `Repeat every 1 to ${MAX_INTERVAL}.` };

  let dayOfMonth = null;
  if (frequency === "month_day") {
    dayOfMonth = wholeIn(text(data, "day_of_month"), 1, 31);
    if (dayOfMonth === null) return { error: "Choose a day of the month from 1 to 31." };
  }

  let endDate = null;
  let count = null;
  const ends = frequency === "once" ? "never" : text(data, "ends");
  if (ends === "on_date") {
    endDate = text(data, "end_date");
    if (dayNumber(endDate) === null) return { error: "Enter the last date." };
    if (endDate < startDate) return { error: "The last date comes before the first." };
  } else if (ends === "after_count") {
    count = wholeIn(text(data, "occurrence_count"), 1, MAX_COUNT);
    if (count === null) return { error: `Enter how many times, from 1 to ${MAX_COUNT}.` };
  }

  const accountText = text(data, "account_id");
  const categoryText = text(data, "budget_category_id");
  return {
    fields: {
      name,
      merchant_name: text(data, "merchant_name") || null,
      amount: income ? -amount : amount,
      amount_tolerance: tolerance,
      account_id: /^\d+$/.test(accountText) ? Number(accountText) : null,
      budget_category_id: !income && /^\d+$/.test(categoryText) ? Number(categoryText) : null,
      frequency,
      interval,
      start_date: startDate,
      day_of_month: dayOfMonth,
      end_date: endDate,
      occurrence_count: count,
      needs_approval: data.get("needs_approval") ? 1 : 0,
      notes: text(data, "notes") || null,
    },
  };
}

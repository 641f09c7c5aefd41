// Month keys ("2025-04") and their calendar arithmetic.

const MONTH_KEY = /^\d{4}-(0[1-9]|1[0-2])$/;

export function isMonthKey(text) {
  return typeof text === "string" && MONTH_KEY.test(text);
}

/** The month key `count` months after `monthKey` (before it when negative), rolling over years. */
export function addMonths(monthKey, count) {
  const [year, month] = monthKey.split("-").map(Number);
  const index = year * 12 + (month - 1) + count;
  const newYear = Math.floor(index / 12);
  return `${String(newYear).padStart(4, "0")}-${String(index - newYear * 12 + 1).padStart(2, "0")}`;
}

export const previousMonth = (monthKey) => addMonths(monthKey, -1);
export const nextMonth = (monthKey) => addMonths(monthKey, 1);

/** The month key of a stored budget month ("2025-04-01" → "2025-04"). */
export const monthKeyOf = (storedMonth) => String(storedMonth).slice(0, 7);

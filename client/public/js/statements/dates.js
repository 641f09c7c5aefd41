// Dates as bank exports write them, read into YYYY-MM-DD. Numeric dates whose
// first two fields could each be the month are read in one order for the whole
// file; when every date fits both orders the order is left to the user.

export const DATE_ORDERS = Object.freeze(["ymd", "mdy", "dmy"]);

const MONTHS = [
  "january", "february", "march", "april", "may", "june",
  "july", "august", "september", "october", "november", "december",
];

// Anything after the date (a time, a zone) must be set off by a blank or a "T".
const END = "(?=$|[\\sT])";
const YEAR_FIRST = new RegExp(`^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})${END}`);
const COMPACT = new RegExp(`^(\\d{4})(\\d{2})(\\d{2})${END}`);
const NUMBERS_FIRST = new RegExp(`^(\\d{1,2})[-/.](\\d{1,2})[-/.](\\d{4}|\\d{2})${END}`);
const DAY_MONTH_NAME = new RegExp(`^(\\d{1,2})[-/. ]+([A-Za-z]{3,9})\\.?[-/. ,]+(\\d{4}|\\d{2})${END}`);
const MONTH_NAME_DAY = new RegExp(`^([A-Za-z]{3,9})\\.?[-/. ]+(\\d{1,2})(?:st|nd|rd|th)?,?[-/. ]+(\\d{4})${END}`);

/**
 * What the text says about the date order: { shape: "fixed", date } when it
 * needs no order, { shape: "numbers", a, b, year } when the first two fields
 * could be month/day or day/month, or null when it is no date.
 */
export function readDateShape(text) {
  const value = String(text ?? "").trim();
  let match = YEAR_FIRST.exec(value) ?? COMPACT.exec(value);
  if (match) return fixed(Number(match[1]), Number(match[2]), Number(match[3]));
  match = NUMBERS_FIRST.exec(value);
  if (match) return { shape: "numbers", a: Number(match[1]), b: Number(match[2]), year: fullYear(match[3]) };
  match = DAY_MONTH_NAME.exec(value);
  if (match) return fixed(fullYear(match[3]), monthNumber(match[2]), Number(match[1]));
  match = MONTH_NAME_DAY.exec(value);
  if (match) return fixed(Number(match[3]), monthNumber(match[1]), Number(match[2]));
  return null;
}

/** YYYY-MM-DD for the text read in `order` ("mdy" or "dmy" for numeric dates), or null. */
export function parseDate(text, order) {
  const shape = readDateShape(text);
  if (!shape) return null;
  if (shape.shape === "fixed") return shape.date;
  if (order === "mdy") return isoDate(shape.year, shape.a, shape.b);
  if (order === "dmy") return isoDate(shape.year, shape.b, shape.a);
  return null;
}

/**
 * The order that reads every date of the column: "ymd" when none needs an
 * order, "mdy" or "dmy" when only one fits them all, null when both do
 * (`ambiguous`) or neither. `dates` counts the values that look like dates.
 */
export function detectDateOrder(values) {
  let dates = 0;
  let numeric = 0;
  const fits = { mdy: 0, dmy: 0 };
  for (const value of values) {
    const shape = readDateShape(value);
    if (!shape) continue;
    dates += 1;
    if (shape.shape !== "numbers") continue;
    numeric += 1;
    if (isoDate(shape.year, shape.a, shape.b)) fits.mdy += 1;
    if (isoDate(shape.year, shape.b, shape.a)) fits.dmy += 1;
  }
  if (numeric === 0) return { order: dates > 0 ? "ymd" : null, ambiguous: false, dates };
  // The order that reads more of the dates wins; a tie means the file cannot tell.
  if (fits.mdy === fits.dmy) return { order: null, ambiguous: fits.mdy > 0, dates };
  return { order: fits.mdy > fits.dmy ? "mdy" : "dmy", ambiguous: false, dates };
}

/** YYYY-MM-DD when the parts name a real calendar day, else null. */
export function isoDate(year, month, day) {
  if (!Number.isInteger(year) || year < 1000 || year > 9999) return null;
  if (!Number.isInteger(month) || month < 1 || month > 12) return null;
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (!Number.isInteger(day) || day < 1 || day > days) return null;
  return `${year}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

// Internal

function fixed(year, month, day) {
  const date = isoDate(year, month, day);
  return date ? { shape: "fixed", date } : null;
}

// Two-digit years are this century's up to 69, the last century's from 70.
function fullYear(text) {
  const year = Number(text);
  if (text.length === 4) return year;
  return year < 70 ? 2000 + year : 1900 + year;
}

// "Mar", "March" and "Sept" name a month; "Marching" does not.
function monthNumber(name) {
  const key = name.toLowerCase();
  return key.length >= 3 ? MONTHS.findIndex((month) => month.startsWith(key)) + 1 : 0;
}

// Amounts as bank exports write them: "-1,234.56", "1.234,56", "(12.50)",
// "12.50-", "$ 12.50", "12,50 EUR", "45.00 DR". Which mark is the decimal one
// is decided once for a column, so "1,234" never means 1.234 on one row and
// 1234 on the next.

export const DECIMAL_MARKS = Object.freeze([".", ","]);

const MINUS = /^[-\u2212\u2013]/;
const TRAILING_MINUS = /[-\u2212\u2013]$/;
const CURRENCY = /^(?:[$€£¥₹]|[A-Z]{3}(?=[\s\d]))|(?:[$€£¥₹]|(?<=[\s\d])[A-Z]{3})$/;
// Blanks, no-break spaces and apostrophes group thousands in some locales.
const GROUPING = /[\s\u00a0\u202f']/g;
const PLAIN = { ".": /^(?:\d+|\d{1,3}(?:,\d{3})+)(?:\.\d+)?$|^\.\d+$/, ",": /^(?:\d+|\d{1,3}(?:\.\d{3})+)(?:,\d+)?$|^,\d+$/ };

/**
 * The signed number the text holds, with `decimalMark` ("." or ",") as the
 * decimal separator; null for empty text and for anything that is not an
 * amount. "DR" and "CR" after the number mark a debit (negative) and a credit.
 */
export function parseAmount(text, decimalMark = ".") {
  let value = String(text ?? "").trim();
  if (value === "") return null;
  let negative = false;
  if (/^\(.*\)$/.test(value)) {
    negative = true;
    value = value.slice(1, -1).trim();
  }
  const side = /\s*(DR|CR)\.?$/i.exec(value);
  if (side) {
    negative = negative !== (side[1].toUpperCase() === "DR");
    value = value.slice(0, side.index);
  }
  // One sign at most, before or after a currency mark: "-$12", "$-12", "12-".
  let signs = 0;
  let minus = false;
  for (let pass = 0; pass < 2; pass++) {
    value = value.trim();
    if (MINUS.test(value) || value.startsWith("+")) {
      signs += 1;
      minus ||= value[0] !== "+";
      value = value.slice(1);
    } else if (TRAILING_MINUS.test(value)) {
      signs += 1;
      minus = true;
      value = value.slice(0, -1);
    }
    value = value.trim().replace(CURRENCY, "");
  }
  if (signs > 1) return null;
  if (minus) negative = !negative;
  const digits = value.replace(GROUPING, "");
  const pattern = PLAIN[decimalMark];
  if (!pattern || !pattern.test(digits)) return null;
  const number = Number(decimalMark === "," ? digits.replace(/\./g, "").replace(",", ".") : digits.replace(/,/g, ""));
  if (!Number.isFinite(number)) return null;
  return negative && number !== 0 ? -number : number;
}

/**
 * The decimal mark that most values of a column show unmistakably: a comma
 * or point followed by one, two or four and more digits, or the later of the
 * two when both appear. "." when no value tells.
 */
export function detectDecimalMark(values) {
  const votes = { ".": 0, ",": 0 };
  for (const value of values) {
    const mark = decimalMarkOf(String(value ?? ""));
    if (mark) votes[mark] += 1;
  }
  return votes[","] > votes["."] ? "," : ".";
}

/** Whole cents of an amount, for comparing amounts without rounding noise. */
export function cents(amount) {
  return Math.round(Number(amount) * 100);
}

// Internal

function decimalMarkOf(text) {
  const lastPoint = text.lastIndexOf(".");
  const lastComma = text.lastIndexOf(",");
  if (lastPoint >= 0 && lastComma >= 0) return lastPoint > lastComma ? "." : ",";
  const at = Math.max(lastPoint, lastComma);
  if (at < 0) return null;
  const mark = text[at];
  if (text.indexOf(mark) !== at) return mark === "." ? "," : ".";
  const after = /^\d*/.exec(text.slice(at + 1))[0].length;
  // Three digits after a lone mark may group thousands either way.
  return after === 3 || after === 0 ? null : mark;
}

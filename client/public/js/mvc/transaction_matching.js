// When a bank's copy of a transaction (from a sync or a statement) is the
// same money as a row the user entered by hand or a schedule entered, so
// that the copy replaces the row instead of standing beside it. Pure: the
// stored rows come in read already.
//
// A copy matches a row when all of these hold:
// - the same account;
// - the same amount to the cent, or, for a row entered from a schedule with
//   an "about" amount, an amount within that schedule's tolerance (and of
//   the same sign);
// - dates at most MATCH_DAYS apart, either way;
// - similar names (see similarNames).
// Each copy takes at most one row and each row at most one copy: among all
// the pairs that fit, the closest dates go first, then the closest amounts,
// then the oldest row, then the copy that came first.

/** How many days a bank's date may lie from the entered one. */
export const MATCH_DAYS = 4;

// Words that say how a payment went, not to whom; they make two unrelated
// names look alike ("SQ *BLUE BOTTLE" and "SQ *CORNER CAFE").
const NOISE_WORDS = new Set([
  "ach", "and", "co", "com", "corp", "debit", "inc", "llc", "ltd", "net", "of", "online", "org", "payment", "pos",
  "ppd", "purchase", "sq", "the", "tst", "us", "usa", "web", "www",
]);
// A word counts when it has this many letters; shorter ones ("a", "pg")
// still count inside the joined form.
const SIGNIFICANT_LETTERS = 3;
// A word that starts another counts as the same word when it has this many
// letters: banks cut names short ("WHOLEFDS" for "Whole Foods").
const PREFIX_LETTERS = 4;

/**
 * The words of a name as the rule compares them: lower case, apostrophes
 * dropped ("Joe's" is "joes"), split at anything that is not a letter or a
 * digit, and without words holding digits (store numbers, card references)
 * or noise words.
 */
export function nameWords(text) {
  return String(text ?? "")
    .toLowerCase()
    .replace(/['’]/g, "")
    .split(/[^\p{L}\p{N}]+/u)
    .filter((word) => word !== "" && !/\p{N}/u.test(word) && !NOISE_WORDS.has(word));
}

/**
 * Whether two transactions ({ name, merchant_name }) name the same payee:
 * either name of one and either name of the other share a significant word
 * (three letters or more, see nameWords; a word of four letters or more
 * that starts the other's word counts as shared), or the words of one,
 * joined, lie within the joined words of the other ("PG&E" in "PG&E WEB
 * ONLINE", "Joes Coffee" in "JOESCOFFEE"), the shorter being three letters
 * or more.
 */
export function similarNames(a, b) {
  const texts = (t) => [t?.name, t?.merchant_name].filter((text) => typeof text === "string" && text.trim() !== "");
  for (const one of texts(a)) {
    for (const other of texts(b)) {
      if (similarTexts(one, other)) return true;
    }
  }
  return false;
}

/**
 * Whether the bank's `amount` fits the stored row's: equal to the cent, or
 * within the row's `amount_tolerance` when it was entered from a schedule
 * (`schedule_id` set) whose amount is "about".
 */
export function amountFits(amount, row) {
  const difference = Math.abs(cents(amount) - cents(row.amount));
  if (difference === 0) return true;
  const tolerance = row.schedule_id !== null && row.schedule_id !== undefined ? cents(row.amount_tolerance ?? 0) : 0;
  return tolerance > 0 && difference <= tolerance && Math.sign(amount) === Math.sign(row.amount);
}

/** Whole days between two YYYY-MM-DD dates, or Infinity when either is no date. */
export function daysApart(a, b) {
  const day = (text) => {
    const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ""));
    return parts ? Date.UTC(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3])) / 86400000 : NaN;
  };
  const apart = Math.abs(day(a) - day(b));
  return Number.isNaN(apart) ? Infinity : apart;
}

/** Whether the bank's copy `copy` ({ account_id, amount, date, name, merchant_name }) matches the stored `row`. */
export function matches(copy, row) {
  return (
    Number(copy.account_id) === Number(row.account_id) &&
    amountFits(copy.amount, row) &&
    daysApart(copy.date, row.date) <= MATCH_DAYS &&
    similarNames(copy, row)
  );
}

/**
 * Pairs bank copies with stored rows. `copies` are the incoming records
 * ({ key, attrs } with the fields `matches` reads), `rows` the stored
 * candidates (with `id`, `schedule_id` and `amount_tolerance`). Answers a Map
 * from a copy's key to the row it replaces; copies left out stand on their
 * own. A key twice among the copies is paired by its last record.
 */
export function pairCopies(copies, rows) {
  const last = new Map();
  copies.forEach((copy, order) => last.set(copy.key, { ...copy, order }));
  const fits = [];
  for (const copy of last.values()) {
    for (const row of rows) {
      if (!matches(copy.attrs, row)) continue;
      fits.push({
        copy,
        row,
        days: daysApart(copy.attrs.date, row.date),
        amount: Math.abs(cents(copy.attrs.amount) - cents(row.amount)),
      });
    }
  }
  fits.sort((x, y) => x.days - y.days || x.amount - y.amount || x.row.id - y.row.id || x.copy.order - y.copy.order);
  const pairs = new Map();
  const taken = new Set();
  for (const { copy, row } of fits) {
    if (pairs.has(copy.key) || taken.has(row.id)) continue;
    pairs.set(copy.key, row);
    taken.add(row.id);
  }
  return pairs;
}

// Internal

function similarTexts(one, other) {
  const a = nameWords(one);
  const b = nameWords(other);
  if (a.some((word) => word.length >= SIGNIFICANT_LETTERS && b.some((theirs) => sameWord(word, theirs)))) return true;
  const [shorter, longer] = [a.join(""), b.join("")].sort((x, y) => x.length - y.length);
  return shorter.length >= SIGNIFICANT_LETTERS && longer.includes(shorter);
}

function sameWord(a, b) {
  if (a === b) return true;
  const [shorter, longer] = a.length <= b.length ? [a, b] : [b, a];
  return shorter.length >= PREFIX_LETTERS && longer.startsWith(shorter);
}

function cents(amount) {
  return Math.round(Number(amount) * 100);
}

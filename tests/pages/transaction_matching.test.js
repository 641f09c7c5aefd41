import { test } from "node:test";
import assert from "node:assert/strict";

import { amountFits, daysApart, matches, nameWords, pairCopies, similarNames } from "../../client/public/js/mvc/transaction_matching.js";

// A row entered by hand, and the bank's copy of it; cases change one field.
const entered = { id: 1, account_id: 7, amount: 4.75, date: "2025-03-10", name: "Starbucks", merchant_name: null, schedule_id: null, amount_tolerance: 0 };
const copy = { account_id: 7, amount: 4.75, date: "2025-03-12", name: "STARBUCKS STORE 08812", merchant_name: "Starbucks" };

test("names are compared by their words: lower case, no store numbers, no payment noise", () => {
  assert.deepEqual(nameWords("TRADER JOE'S #552"), ["trader", "joes"]);
  assert.deepEqual(nameWords("SQ *BLUE BOTTLE COFFEE"), ["blue", "bottle", "coffee"]);
  assert.deepEqual(nameWords("AMZN Mktp US*2K4"), ["amzn", "mktp"]);
  assert.deepEqual(nameWords("NETFLIX.COM"), ["netflix"]);
  assert.deepEqual(nameWords("Café Été 12"), ["café", "été"]);
  assert.deepEqual(nameWords(null), []);
});

test("similar names share a significant word, a word the bank cut short, or one lies within the other", () => {
  const name = (text, merchant = null) => ({ name: text, merchant_name: merchant });
  const table = [
    // entered name, bank's name and merchant, similar
    ["Trader Joe's", name("TRADER JOE'S #552", "Trader Joe's"), true],
    ["Whole Foods", name("WHOLEFDS MKT 10234"), true],
    ["Amazon", name("AMZN Mktp US*2K4", "Amazon"), true],
    ["PG&E", name("PG&E WEB ONLINE"), true],
    ["Joes Coffee", name("JOESCOFFEE 0042"), true],
    ["netflix", name("NETFLIX.COM", "Netflix"), true],
    ["Rent", name("PARKVIEW APTS RENT", "Parkview Apartments"), true],
    ["Blue Bottle", name("SQ *CORNER CAFE"), false],
    ["Shell", name("CHEVRON 0093142", "Chevron"), false],
    ["Online purchase", name("PURCHASE ONLINE WEB"), false],
    ["Gym", name("PLANET FITNESS", "Planet Fitness"), false],
    ["AB", name("ABC STORES"), false],
    ["Lyft", name("LYFT *RIDE", "Lyft"), true],
    ["1234", name("STORE 1234"), false],
    ["", name("STARBUCKS"), false],
  ];
  for (const [typed, bank, similar] of table) {
    assert.equal(similarNames({ name: typed, merchant_name: null }, bank), similar, `${typed} / ${bank.name}`);
    assert.equal(similarNames(bank, { name: typed, merchant_name: null }), similar, `${bank.name} / ${typed}`);
  }
});

test("amounts match to the cent, or within an about schedule's tolerance and of the same sign", () => {
  const scheduled = { amount: 80, schedule_id: 3, amount_tolerance: 5 };
  const table = [
    // bank amount, stored row, fits
    [4.75, entered, true],
    [4.749999, entered, true],
    [4.76, entered, false],
    [-4.75, entered, false],
    [84.99, scheduled, true],
    [75, scheduled, true],
    [85.01, scheduled, false],
    [74.99, scheduled, false],
    [80.5, { ...scheduled, amount_tolerance: 0 }, false],
    // A tolerance belongs to schedules: a hand entry has none.
    [80.5, { ...scheduled, schedule_id: null }, false],
    [-2, { amount: 2, schedule_id: 3, amount_tolerance: 5 }, false],
  ];
  for (const [amount, row, fits] of table) assert.equal(amountFits(amount, row), fits, `${amount} / ${JSON.stringify(row)}`);
});

test("a copy matches a row within four days either way, in the same account, with a similar name", () => {
  const table = [
    // what the copy changes, matches
    [{}, true],
    [{ date: "2025-03-14" }, true],
    [{ date: "2025-03-06" }, true],
    [{ date: "2025-03-15" }, false],
    [{ date: "2025-03-05" }, false],
    [{ date: "2025-04-12" }, false],
    [{ date: "not a date" }, false],
    [{ account_id: 8 }, false],
    [{ amount: 4.85 }, false],
    [{ name: "CHIPOTLE 1462", merchant_name: "Chipotle" }, false],
  ];
  for (const [change, expected] of table) assert.equal(matches({ ...copy, ...change }, entered), expected, JSON.stringify(change));
  assert.equal(daysApart("2024-02-28", "2024-03-01"), 2, "a leap day counts");
  assert.equal(daysApart("2024-12-30", "2025-01-02"), 3);
});

test("each copy takes one row and each row one copy: the closest date first, then the closest amount", () => {
  const row = (id, date, amount = 50, extra = {}) => ({ id, account_id: 1, amount, date, name: "Safeway", merchant_name: null, schedule_id: null, amount_tolerance: 0, ...extra });
  const bank = (key, date, amount = 50) => ({ key, attrs: { account_id: 1, amount, date, name: "SAFEWAY #1711", merchant_name: "Safeway" } });
  const pairs = (copies, rows) => Object.fromEntries([...pairCopies(copies, rows)].map(([key, r]) => [key, r.id]));

  // Two copies and two rows of the same amount: each copy its nearest row.
  assert.deepEqual(pairs([bank("a", "2025-05-04"), bank("b", "2025-05-10")], [row(1, "2025-05-09"), row(2, "2025-05-03")]), { a: 2, b: 1 });
  // Both copies nearest the same row: the nearer copy takes it, the other the next row.
  assert.deepEqual(pairs([bank("a", "2025-05-05"), bank("b", "2025-05-06")], [row(1, "2025-05-06"), row(2, "2025-05-02")]), { b: 1, a: 2 });
  // One row for two copies: the second stands on its own.
  assert.deepEqual(pairs([bank("a", "2025-05-06"), bank("b", "2025-05-06")], [row(1, "2025-05-06")]), { a: 1 });
  // The same distance in days: the closer amount of an about schedule wins.
  const about = { schedule_id: 9, amount_tolerance: 10 };
  assert.deepEqual(pairs([bank("a", "2025-05-06", 52)], [row(1, "2025-05-07", 45, about), row(2, "2025-05-05", 50, about)]), { a: 2 });
  // An id twice on one page is paired by its last record.
  assert.deepEqual(pairs([bank("a", "2025-05-01", 99), bank("a", "2025-05-06")], [row(1, "2025-05-06")]), { a: 1 });
  assert.deepEqual(pairs([bank("a", "2025-05-06"), bank("a", "2025-05-01", 99)], [row(1, "2025-05-06")]), {});
  assert.deepEqual(pairs([], [row(1, "2025-05-06")]), {});
});

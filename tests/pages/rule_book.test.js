import { test } from "node:test";
import assert from "node:assert/strict";

import { RuleBook, matchCounts, ruleText } from "../../client/public/js/mvc/rule_book.js";

// Rules of one March category set; each names its category by name and group.
const rule = (id, pattern, name, group = "Everyday", groupId = 1) => ({
  id,
  pattern,
  category_name: name,
  group_name: group,
  category_group_id: groupId,
});
const category = (id, name, group = "Everyday", groupId = 1) => ({ id, name, group_name: group, category_group_id: groupId });

function bookWith(rules, months) {
  const book = new RuleBook(rules);
  for (const [month, categories] of Object.entries(months)) book.addMonth(month, categories);
  return book;
}

test("the longest matching pattern wins, then the newest rule; case and surrounding spaces never count", () => {
  const book = bookWith(
    [
      rule(1, "amazon", "Shopping"),
      rule(2, "  AMAZON PRIME ", "Subscriptions"),
      rule(3, "coffee", "Dining"),
      rule(4, "Coffee", "Treats"),
      rule(5, "   ", "Shopping"),
      rule(6, null, "Shopping"),
    ],
    { "2026-05": [category(51, "Shopping"), category(52, "Subscriptions"), category(53, "Dining"), category(54, "Treats")] },
  );
  // [merchant_name, name, expected category id]
  const table = [
    ["Amazon Marketplace", "AMZN 123", 51],
    ["amazon prime video", null, 52],
    [null, "AMAZON PRIME*2X", 52],
    ["", "Amazon.com", 51],
    ["Blue Bottle COFFEE", null, 54],
    ["Corner Shop", "amazon", null],
    [null, null, null],
    ["Am azon", null, null],
  ];
  for (const [merchant, name, expected] of table) {
    assert.equal(book.categoryFor({ merchant_name: merchant, name, date: "2026-05-02" }), expected, `${merchant} / ${name}`);
  }
});

test("% and _ and other pattern characters stand for themselves", () => {
  const book = bookWith(
    [rule(1, "50% off", "Deals"), rule(2, "a_b", "Letters"), rule(3, "x.*", "Stars"), rule(4, "[sale]", "Brackets")],
    { "2026-05": [category(61, "Deals"), category(62, "Letters"), category(63, "Stars"), category(64, "Brackets")] },
  );
  const table = [
    ["SHOE 50% OFF DAY", 61],
    ["50 percent off", null],
    ["50x off", null],
    ["A_B TRADING", 62],
    ["AXB TRADING", null],
    ["ab", null],
    ["box.* store", 63],
    ["boxes", null],
    ["[SALE] outlet", 64],
    ["s", null],
  ];
  for (const [text, expected] of table) assert.equal(book.categoryFor({ merchant_name: text, date: "2026-05-09" }), expected, text);
});

test("a rule gives each month's category of its name and group, and nothing in a month without one", () => {
  const book = bookWith([rule(1, "grocer", "Groceries", "Food", 7), rule(2, "gone", null, null, null)], {
    // May has the category again (a new row); June only one of that name in another group; July none.
    "2026-05": [category(500, "Groceries", "Food", 7), category(501, "Groceries", "Food", 7)],
    "2026-06": [category(600, "Groceries", "Home", 8)],
    "2026-07": [],
    // A renamed group keeps its rows; the group is known by name.
    "2026-08": [category(800, "Groceries", "Food", 9)],
  });
  const table = [
    ["2026-05-20", 500],
    ["2026-06-01", null],
    ["2026-07-31", null],
    ["2026-08-15", 800],
    ["2026-09-01", null],
  ];
  for (const [date, expected] of table) assert.equal(book.categoryFor({ name: "Green Grocer", date }), expected, date);
  assert.equal(book.categoryFor({ name: "gone fishing", date: "2026-05-01" }), null, "a rule whose category is gone does nothing");
  assert.deepEqual(book.missingMonths(["2026-05", "2026-10", "2026-10"]), ["2026-10"]);
});

test("the winner decides alone: a longer rule without a category this month leaves the row unassigned", () => {
  const book = bookWith([rule(1, "amazon", "Shopping"), rule(2, "amazon prime", "Subscriptions")], {
    "2026-05": [category(51, "Shopping")],
  });
  assert.equal(book.categoryFor({ name: "Amazon Prime", date: "2026-05-01" }), null);
  assert.equal(book.categoryFor({ name: "Amazon Fresh", date: "2026-05-01" }), 51);
});

test("match counts add up every text a pattern is in, whichever rule wins it", () => {
  const counts = matchCounts(
    [{ id: 1, pattern: "amazon" }, { id: 2, pattern: " Amazon Prime " }, { id: 3, pattern: "%" }, { id: 4, pattern: "" }],
    [
      { text: "AMAZON PRIME", n: 3 },
      { text: "Amazon.com", n: 2 },
      { text: "50% off", n: 1 },
      { text: null, n: 4 },
    ],
  );
  assert.deepEqual([...counts], [[1, 5], [2, 3], [3, 1], [4, 0]]);
});

test("the text a rule looks at is the merchant name, or the name without one", () => {
  assert.equal(ruleText({ merchant_name: "Shop", name: "POS 1" }), "Shop");
  assert.equal(ruleText({ merchant_name: "", name: "POS 1" }), "POS 1");
  assert.equal(ruleText({ merchant_name: null, name: null }), "");
});

import { test } from "node:test";
import assert from "node:assert/strict";

import * as kit from "../../client/public/slabkit/slabkit.js";
import * as helpers from "../../client/public/js/mvc/views/shared/_helpers.js";
import * as layouts from "../../client/public/js/mvc/views/layouts/application.js";

const { escape, formatCurrency, formatDate, monthLabel, currentMonth } = kit;

test("escape keeps markup and quotes inert in text and in attributes", () => {
  const hostile = `<script>alert("x")</script> & 'y'`;
  assert.equal(escape(hostile), "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;y&#39;");
  for (const quoted of [`"${escape(`" onmouseover="x`)}"`, `'${escape(`' onmouseover='x`)}'`]) {
    assert.doesNotMatch(quoted.slice(1, -1), /["'<>]/);
  }
  assert.equal(escape("&amp;"), "&amp;amp;");
  assert.equal(escape(null), "");
  assert.equal(escape(undefined), "");
  assert.equal(escape(0), "0");
});

test("amounts read as US dollars with grouping, cents and a leading minus", () => {
  const table = [
    [1234.5, "$1,234.50"],
    [-12, "-$12.00"],
    [0, "$0.00"],
    [-0.004, "$0.00"],
    [0.005, "$0.01"],
    [1234567.891, "$1,234,567.89"],
    ["42.1", "$42.10"],
    [null, "$0.00"],
    [Number.NaN, "$0.00"],
  ];
  for (const [amount, text] of table) assert.equal(formatCurrency(amount), text, String(amount));
});

test("month keys read as month and year; anything else comes back escaped", () => {
  const table = [
    ["2025-04", "April 2025"],
    ["2024-12", "December 2024"],
    ["2026-01", "January 2026"],
    ["2025-13", "2025-13"],
    ["<b>", "&lt;b&gt;"],
    ["2025-4", "2025-4"],
  ];
  for (const [key, label] of table) assert.equal(monthLabel(key), label, key);
  assert.match(currentMonth(), /^\d{4}-(0[1-9]|1[0-2])$/);
});

test("dates read as written, with no time zone shift", () => {
  const table = [
    ["2025-03-01", "Mar 1, 2025"],
    ["2024-12-31T23:59:59.000Z", "Dec 31, 2024"],
    ["", ""],
    ["soon<", "soon&lt;"],
  ];
  for (const [date, text] of table) assert.equal(formatDate(date), text, date);
});

test("a modal opens with its backdrop, closes through data-close-modal and wraps the body in attrs", () => {
  const html = kit.modal("Title", "<p>body</p>", { attrs: 'data-controller="x"', error: "bad", subtitle: "sub" });
  assert.match(html, /^<div class="sk-modal-backdrop">/);
  assert.match(html, /data-close-modal/);
  assert.match(html, /<div class="sk-modal-body" data-controller="x"><p>body<\/p><\/div>/);
});

test("each modal is a dialog named by its own title, so one above another keeps both names", () => {
  const names = ["First", "Second"].map((title) => {
    const html = kit.modal(title, "");
    const labelledBy = /role="dialog" aria-modal="true" aria-labelledby="([^"]+)"/.exec(html)?.[1];
    assert.match(html, new RegExp(`<h2 class="sk-modal-title" id="${labelledBy}">${title}</h2>`));
    return labelledBy;
  });
  assert.notEqual(names[0], names[1]);
});

test("option names cannot reach class or style attributes", () => {
  assert.match(kit.alertBox("x", { color: `red" onclick="y` }), /sk-alert--yellow/);
  assert.match(kit.progressBar("250", "", { height: "1px;background:red" }), /height:0\.5rem.*width:100%/);
  assert.match(kit.progressBar("-5"), /width:0%/);
});

test("a block drawn lazily holds a whole number of pixels, whatever height it is given", () => {
  for (const [height, size] of [[120.4, "120px"], ["1px;color:red", "0px"], [-5, "0px"]]) {
    assert.equal(kit.offscreenLazy(height), `style="content-visibility:auto;contain-intrinsic-size:auto ${size}"`);
  }
});

test("the kit draws the elements other code looks up by id or attribute", () => {
  assert.match(kit.scrollSentinel(), /id="scroll-sentinel"/);

  assert.match(kit.monthNav("/budgets/2025-03", [["April 2025", "2025-04", true]], "/budgets/2025-05"),
    /data-navigate="\/budgets\/2025-03".*id="budget-month-select".*<option value="2025-04" selected>April 2025<\/option>.*data-navigate="\/budgets\/2025-05"/);
  const actions = kit.formActions("Save", { cancelHref: "/budgets", deleteLabel: "Delete", deleteAttrs: 'id="delete-group-btn"' });
  assert.match(actions, /<button type="submit"[^>]*>Save<\/button>/);
  assert.match(actions, /<button type="button" class="btn-danger" id="delete-group-btn">Delete<\/button>/);
  const table = kit.dataTable(kit.tableHeader("Date"), "<tr></tr>", "<div></div>", { bodyAttrs: 'id="rows"', mobileAttrs: 'id="cards"' });
  assert.match(table, /<tbody id="rows">/);
  assert.match(table, /class="sk-table-mobile sk-divided" id="cards"/);
});

test("the re-export modules pass the kit's own functions on", () => {
  const table = [
    [helpers, "escape formatCurrency formatDate currentMonth monthLabel badge progressBar formField formInput formSelect formTextarea currencyInput"],
    [layouts, "pageHeader card cardHeader cardWithHeader dividedList dataRow emptyState inlineEmptyState flash alertBanner alertBox badgeLink statGrid statLabel statValue monthNav scrollSentinel iconBtn formCard formActions modal"],
  ];
  for (const [module, names] of table) {
    assert.deepEqual(Object.keys(module).sort(), names.split(" ").sort());
    for (const name of names.split(" ")) assert.equal(module[name], kit[name], name);
  }
});

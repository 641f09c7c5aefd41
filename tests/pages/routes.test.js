import { test } from "node:test";
import assert from "node:assert/strict";

import { cleanPath, matchRoute, actionParams, isActiveLink, notFoundHtml } from "../../client/public/js/routes.js";

// Dispatch in short: clean path → route → parameters merged with the query.
function resolve(path) {
  const at = path.indexOf("?");
  const match = matchRoute(cleanPath(path));
  if (!match) return null;
  return {
    controller: match.controller,
    action: match.action,
    params: actionParams(match.params, at === -1 ? "" : path.slice(at)),
  };
}

const cases = [
  ["/", "DashboardController", "show", {}],
  ["/transactions", "TransactionsController", "index", {}],
  ["/transactions/unassigned", "TransactionsController", "unassigned", {}],
  ["/transactions/new", "TransactionsController", "new", {}],
  ["/transactions/12", "TransactionsController", "show", { id: "12" }],
  ["/transactions/12/splits/new", "TransactionSplitsController", "new", { transactionId: "12" }],
  ["/transactions/abc", null],
  ["/budgets", "BudgetsController", "current", {}],
  ["/budgets/2025-04", "BudgetsController", "show", { month: "2025-04" }],
  ["/budgets/not a month!", "BudgetsController", "show", { month: "not a month!" }],
  ["/budgets/2025/04", null],
  ["/budgets/2025-04?month=x", "BudgetsController", "show", { month: "x" }],
  ["/budget_categories/new?budget_id=3&category_group_id=4", "BudgetCategoriesController", "new",
    { budget_id: "3", category_group_id: "4" }],
  ["/budget_categories/copy_from?month=2025-04&from_month=2025-03", "BudgetCategoriesController", "copyFrom",
    { month: "2025-04", from_month: "2025-03" }],
  ["/budget_categories/7/edit", "BudgetCategoriesController", "edit", { id: "7" }],
  ["/budget_categories/7", "BudgetCategoriesController", "transactions", { id: "7" }],
  ["/accounts", "AccountsController", "index", {}],
  ["/accounts/5", "AccountsController", "show", { id: "5" }],
  ["/sinking_funds/new", "SinkingFundsController", "new", {}],
  ["/sinking_funds/9", "SinkingFundsController", "show", { id: "9" }],
  ["/sinking_funds/9/edit", "SinkingFundsController", "edit", { id: "9" }],
  ["/sinking_funds", "SinkingFundsController", "index", {}],
  ["/reports?month=2025-04", "ReportsController", "index", { month: "2025-04" }],
  ["/reports?month=2025-01&month=2025-02", "ReportsController", "index", { month: "2025-02" }],
  ["/category_groups/new", "CategoryGroupsController", "new", {}],
  ["/category_groups/2/edit", "CategoryGroupsController", "edit", { id: "2" }],
  ["/category_groups/2", null],
  ["/banks/link", "BanksController", "link", {}],
  ["/data", "DataController", "show", {}],
  ["/imports/new", "ImportsController", "new", {}],
  ["/imports", null],
  ["/rules", "MerchantRulesController", "index", {}],
  ["/rules/new?pattern=50%25%20off", "MerchantRulesController", "new", { pattern: "50% off" }],
  ["/rules/7/edit", "MerchantRulesController", "edit", { id: "7" }],
  ["/rules/7", null],
  ["/scheduled", "SchedulesController", "index", {}],
  ["/scheduled/new", "SchedulesController", "new", {}],
  ["/scheduled/12/edit", "SchedulesController", "edit", { id: "12" }],
  ["/scheduled/12", null],
  ["/billing", "BillingController", "show", {}],
  ["/terms", null],
  ["/budgets/", null],
  ["/transactions/", null],
  ["//", null],
  ["/reportsx", null],
  ["/x/reports", null],
];

test("paths resolve to a controller, an action and text parameters", async (t) => {
  for (const [path, controller, action, params] of cases) {
    await t.test(path, () => {
      const expected = controller ? { controller, action, params } : null;
      assert.deepEqual(resolve(path), expected);
    });
  }
});

test("a navigation link is active on its path and below it, the dashboard only on itself", () => {
  const table = [
    ["/", "/", true],
    ["/", "/budgets", false],
    ["/budgets", "/budgets", true],
    ["/budgets", "/budgets/2025-04", true],
    ["/budgets", "/budget_categories/7", false],
    ["/transactions", "/transactions/unassigned", true],
    ["/data", "/", false],
    ["/transactions", "/rules/3/edit", true],
    ["/reports", "/rules", false],
    ["/transactions", "/scheduled/4/edit", true],
  ];
  for (const [link, path, active] of table) assert.equal(isActiveLink(link, path), active, `${link} on ${path}`);
});

test("the not-found text shows the full path, markup included, literally", () => {
  const html = notFoundHtml(`/x/<img src=x onerror="alert(1)">?q='&`);
  assert.match(html, />Page not found: \/x\/&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;\?q=&#39;&amp;</);
  assert.doesNotMatch(html, /<img/);
});

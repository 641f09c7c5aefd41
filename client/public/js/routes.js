// The route table and the pure parts of dispatch: matching, parameters and the
// not-found text. No DOM and no page controllers here, so this runs anywhere.

import { escape } from "../slabkit/slabkit.js";

const DIGITS = "(\\d+)";

function route(pattern, controller, action, params = []) {
  return { pattern: new RegExp(`^${pattern}$`), controller, action, params };
}

/**
 * Ordered; the first entry whose pattern matches the whole path wins.
 * `controller` is the page controller's class name, resolved by the router.
 */
export const routes = Object.freeze([
  route("/", "DashboardController", "show"),
  route("/transactions/unassigned", "TransactionsController", "unassigned"),
  route("/transactions/new", "TransactionsController", "new"),
  route(`/transactions/${DIGITS}/splits/new`, "TransactionSplitsController", "new", ["transactionId"]),
  route(`/transactions/${DIGITS}`, "TransactionsController", "show", ["id"]),
  route("/transactions", "TransactionsController", "index"),
  route("/budgets/([^/]+)", "BudgetsController", "show", ["month"]),
  route("/budgets", "BudgetsController", "current"),
  route("/budget_categories/new", "BudgetCategoriesController", "new"),
  route("/budget_categories/copy_from", "BudgetCategoriesController", "copyFrom"),
  route(`/budget_categories/${DIGITS}/edit`, "BudgetCategoriesController", "edit", ["id"]),
  route(`/budget_categories/${DIGITS}`, "BudgetCategoriesController", "transactions", ["id"]),
  route("/accounts", "AccountsController", "index"),
  route(`/accounts/${DIGITS}/reconcile`, "ReconciliationsController", "show", ["id"]),
  route(`/accounts/${DIGITS}`, "AccountsController", "show", ["id"]),
  route("/sinking_funds/new", "SinkingFundsController", "new"),
  route(`/sinking_funds/${DIGITS}/edit`, "SinkingFundsController", "edit", ["id"]),
  route(`/sinking_funds/${DIGITS}`, "SinkingFundsController", "show", ["id"]),
  route("/sinking_funds", "SinkingFundsController", "index"),
  route("/reports", "ReportsController", "index"),
  route("/category_groups/new", "CategoryGroupsController", "new"),
  route(`/category_groups/${DIGITS}/edit`, "CategoryGroupsController", "edit", ["id"]),
  route("/banks/link", "BanksController", "link"),
  route("/data", "DataController", "show"),
  route("/imports/new", "ImportsController", "new"),
  route("/rules/new", "MerchantRulesController", "new"),
  route(`/rules/${DIGITS}/edit`, "MerchantRulesController", "edit", ["id"]),
  route("/rules", "MerchantRulesController", "index"),
  route("/scheduled/new", "SchedulesController", "new"),
  route(`/scheduled/${DIGITS}/edit`, "SchedulesController", "edit", ["id"]),
  route("/scheduled", "SchedulesController", "index"),
  route("/billing", "BillingController", "show"),
]);

/** The part of an in-app path before the first "?". */
export function cleanPath(path) {
  const at = path.indexOf("?");
  return at === -1 ? path : path.slice(0, at);
}

/** The first route matching the clean path, with its captures by name; null when none does. */
export function matchRoute(path) {
  for (const entry of routes) {
    const match = entry.pattern.exec(path);
    if (!match) continue;
    const params = {};
    entry.params.forEach((name, i) => {
      params[name] = match[i + 1];
    });
    return { controller: entry.controller, action: entry.action, params };
  }
  return null;
}

/** Route parameters with the query's parameters over them; a repeated key keeps its last value. */
export function actionParams(routeParams, search) {
  const params = { ...routeParams };
  for (const [key, value] of new URLSearchParams(search)) params[key] = value;
  return params;
}

// Pages with no link of their own, shown under the section they are reached from.
const SECTION_OF = [["/rules", "/transactions"], ["/scheduled", "/transactions"]];

/** A navigation link is active on its own path, and (except "/") on every path below it. */
export function isActiveLink(linkPath, path) {
  const section = SECTION_OF.find(([prefix]) => path.startsWith(prefix))?.[1] ?? path;
  return linkPath === "/" ? section === "/" : section.startsWith(linkPath);
}

export function notFoundHtml(path) {
  return `<p class="py-12 text-center text-gray-600">Page not found: ${escape(path)}</p>`;
}

// Page controllers by class name, as the route table names them. A route whose
// controller is not listed here shows the not-found text; each page adds its
// controller here when it lands, e.g.
//   import { BudgetsController } from "./budgets_controller.js";
//   export const pageControllers = { BudgetsController };

import { BudgetsController } from "./budgets_controller.js";
import { BudgetCategoriesController } from "./budget_categories_controller.js";
import { CategoryGroupsController } from "./category_groups_controller.js";
import { TransactionsController } from "./transactions_controller.js";
import { TransactionSplitsController } from "./transaction_splits_controller.js";
import { SinkingFundsController } from "./sinking_funds_controller.js";
import { DataController } from "./data_controller.js";
import { DashboardController } from "./dashboard_controller.js";
import { ReportsController } from "./reports_controller.js";
import { AccountsController } from "./accounts_controller.js";
import { BanksController } from "./banks_controller.js";
import { BillingController } from "./billing_controller.js";
import { ImportsController } from "./imports_controller.js";
import { MerchantRulesController } from "./merchant_rules_controller.js";
import { ReconciliationsController } from "./reconciliations_controller.js";
import { SchedulesController } from "./schedules_controller.js";

export const pageControllers = Object.freeze({
  BudgetsController,
  BudgetCategoriesController,
  CategoryGroupsController,
  TransactionsController,
  TransactionSplitsController,
  SinkingFundsController,
  DataController,
  DashboardController,
  ReportsController,
  AccountsController,
  BanksController,
  BillingController,
  ImportsController,
  MerchantRulesController,
  ReconciliationsController,
  SchedulesController,
});

// Every Stimulus controller of the application, registered under its identifier.
// Each behaviour adds its line here when it lands.

import NavController from "./nav_controller.js";
import BudgetCategoryController from "./budget_category_controller.js";
import BudgetOrderController from "./budget_order_controller.js";
import TransactionAssignController from "./transaction_assign_controller.js";
import TransactionEditDateController from "./transaction_edit_date_controller.js";
import TransactionEditController from "./transaction_edit_controller.js";
import TransactionSelectController from "./transaction_select_controller.js";
import TxTypeController from "./tx_type_controller.js";
import TransactionEntryController from "./transaction_entry_controller.js";
import AutoSubmitController from "./auto_submit_controller.js";
import SplitFormController from "./split_form_controller.js";
import DataController from "./data_controller.js";
import PlaidSyncController from "./plaid_sync_controller.js";
import BillingController from "./billing_controller.js";
import MerchantRulesController from "./merchant_rules_controller.js";
import RuleOfferController from "./rule_offer_controller.js";
import UndoStatusController from "./undo_status_controller.js";
import ReconcileController from "./reconcile_controller.js";
import ScheduleFormController from "./schedule_form_controller.js";
import ScheduleApprovalController from "./schedule_approval_controller.js";
import MoneyMoveController from "./money_move_controller.js";
import BudgetSyncStatusController from "./budget_sync_status_controller.js";
import BudgetSyncController from "./budget_sync_controller.js";

export function registerControllers(application) {
  application.register("nav", NavController);
  application.register("budget-category", BudgetCategoryController);
  application.register("budget-order", BudgetOrderController);
  application.register("transaction-assign", TransactionAssignController);
  application.register("transaction-edit-date", TransactionEditDateController);
  application.register("transaction-edit", TransactionEditController);
  application.register("transaction-select", TransactionSelectController);
  application.register("tx-type", TxTypeController);
  application.register("transaction-entry", TransactionEntryController);
  application.register("auto-submit", AutoSubmitController);
  application.register("split-form", SplitFormController);
  application.register("data", DataController);
  application.register("plaid-sync", PlaidSyncController);
  application.register("billing", BillingController);
  application.register("merchant-rules", MerchantRulesController);
  application.register("rule-offer", RuleOfferController);
  application.register("undo-status", UndoStatusController);
  application.register("reconcile", ReconcileController);
  application.register("schedule-form", ScheduleFormController);
  application.register("schedule-approval", ScheduleApprovalController);
  application.register("money-move", MoneyMoveController);
  application.register("budget-sync-status", BudgetSyncStatusController);
  application.register("budget-sync", BudgetSyncController);
}

import { Controller } from "@hotwired/stimulus";
import { Account, Transaction } from "../mvc/models/index.js";
import { deleteTransactions, restoreTransactions, saveEdit } from "../mvc/models/transaction_edit.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { categoriesOutsideMonth, monthCategoryChoices, monthOfDate } from "../mvc/month_categories.js";
import { editTransactionModal } from "../mvc/views/transactions/edit_transaction_modal.js";
import { moveRefusal } from "../mvc/views/transactions/edit_date_modal.js";
import { outsideMonthMessage } from "../mvc/views/shared/_month_categories.js";
import { noticeForNextList } from "../mvc/list_notice.js";
import { navigate } from "../router.js";
import { newStep } from "../history/step.js";
import { mayChangeReconciled } from "../reconciled_guard.js";

// The edit dialog of transaction rows, and their restore buttons. One
// controller serves a whole list and finds the row of each event, so a long
// list connects nothing per row. A row opens by its Edit button or by Enter
// while the row itself has the focus.
export default class extends Controller {
  // Actions

  open(event) {
    const button = event.target.closest?.("button[data-edit-transaction]");
    if (!button || !this.element.contains(button)) return;
    this._openEditor(Number(button.dataset.editTransaction));
  }

  openByKey(event) {
    if (event.key !== "Enter" || event.defaultPrevented || !event.target.matches?.(".tx-row[data-transaction-id]")) return;
    event.preventDefault();
    this._openEditor(Number(event.target.dataset.transactionId));
  }

  async restore(event) {
    const button = event.target.closest?.("button[data-restore-transaction]");
    if (!button || !this.element.contains(button)) return;
    button.disabled = true;
    const name = button.closest(".tx-row")?.getAttribute("aria-label") || "a transaction";
    const count = await restoreTransactions([Number(button.dataset.restoreTransaction)], newStep(`restore ${name}`));
    noticeForNextList(`Restored ${count} ${count === 1 ? "transaction" : "transactions"}`);
    navigate(currentPath());
  }

  // Internal

  async _openEditor(id) {
    const transaction = await Transaction.findWithLabels(id);
    if (!transaction) return;
    const month = monthOfDate(transaction.date);
    const [accounts, choices] = await Promise.all([Account.all(), monthCategoryChoices(month)]);
    const dialogs = new ApplicationController();
    dialogs.renderModal(editTransactionModal({ transaction, accounts, choices, chosen: chosenOf(transaction, choices) }));
    const form = document.getElementById("edit-transaction-form");
    let saving = false;
    form?.addEventListener("submit", async (event) => {
      event.preventDefault();
      if (saving) return;
      saving = true;
      try {
        await this._save(form, transaction);
      } finally {
        saving = false;
      }
    });
    form?.querySelector("[data-delete-transaction]")?.addEventListener("click", async (event) => {
      const button = event.currentTarget;
      if (!(await mayChangeReconciled([id]))) return;
      button.disabled = true;
      const count = await deleteTransactions([id], newStep(`delete ${nameOf(transaction)}`));
      noticeForNextList(`Deleted ${count} ${count === 1 ? "transaction" : "transactions"}`);
      closeModal();
      navigate(currentPath());
    });
  }

  // The sign of the amount follows the direction; only fields on the form change.
  async _save(form, transaction) {
    const data = new FormData(form);
    const amount = Math.abs(parseFloat(data.get("amount")));
    const date = String(data.get("date") ?? "");
    const merchant = String(data.get("merchant_name") ?? "").trim();
    const notes = String(data.get("notes") ?? "");
    const changes = {
      name: String(data.get("name") ?? ""),
      merchant_name: merchant || null,
      amount: data.get("direction") === "in" ? -amount : amount,
      date,
      notes: notes || null,
    };
    // A row whose account is gone keeps it: the form then has none to offer.
    const account = parseInt(String(data.get("account_id")), 10);
    if (Number.isInteger(account)) changes.account_id = account;
    if (data.has("budget_category_id")) {
      const category = data.get("budget_category_id");
      changes.budget_category_id = category ? parseInt(category, 10) : null;
      // Checked again before anything is stored: the date may have moved to
      // another month after the choice.
      if (category) {
        const outside = await categoriesOutsideMonth([changes.budget_category_id], monthOfDate(date));
        if (outside.length > 0) return showError(outsideMonthMessage(outside, monthOfDate(date)));
      }
    }
    if (!Number.isFinite(amount) || !date) return showError("Enter an amount and a date.");
    if (!(await mayChangeReconciled([transaction.id]))) return;
    let missing;
    try {
      missing = await saveEdit(transaction.id, changes, newStep(`edit ${nameOf(transaction)}`));
    } catch (error) {
      return showError(`Could not save: ${error?.message ?? error}`);
    }
    if (missing.length > 0) return showError(moveRefusal(missing, date.slice(0, 7)));
    closeModal();
    navigate(currentPath());
  }
}

const nameOf = (transaction) => transaction.merchant_name || transaction.name || "a transaction";

// The row's category as the month's choices name it, when it is of that month.
function chosenOf(transaction, choices) {
  for (const group of choices.groups) {
    const category = group.categories.find((c) => Number(c.id) === Number(transaction.budget_category_id));
    if (category) return { group: group.name, name: category.name };
  }
  return null;
}

function showError(text) {
  const error = document.getElementById("edit-tx-error");
  if (!error) return;
  error.textContent = text;
  error.hidden = false;
}

function closeModal() {
  document.getElementById("modal")?.replaceChildren();
}

function currentPath() {
  return location.pathname + location.search;
}

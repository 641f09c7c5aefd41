// The split dialog of a transaction, drawn over the transaction list.

import { ApplicationController } from "./application_controller.js";
import { Transaction, TransactionSplit } from "../models/index.js";
import { replaceSplits } from "../models/transaction_split_batch.js";
import { roundCents } from "../../controllers/split_form_controller.js";
import { categoriesOutsideMonth, createMonthFromPrevious, monthCategoryChoices, monthOfDate } from "../month_categories.js";
import { outsideMonthMessage } from "../views/shared/_month_categories.js";
import { splitForm } from "../views/transaction_splits/new.js";
import { newStep } from "../../history/step.js";

const EMPTY_ROWS = [{}, {}];

export class TransactionSplitsController extends ApplicationController {
  async new({ transactionId }) {
    const transaction = await Transaction.find(transactionId);
    if (!transaction) {
      this.navigate("/transactions");
      return;
    }
    // The parts count in their categories' month, so they take the transaction's month's categories.
    const [choices, splits] = await Promise.all([
      monthCategoryChoices(monthOfDate(transaction.date)),
      TransactionSplit.forTransaction(transaction.id),
    ]);
    const rows = splits.length >= 2 ? splits : EMPTY_ROWS;
    this._showForm({ transaction, choices, rows });
  }

  // Internal

  _showForm({ transaction, choices, rows, error }) {
    const total = Math.abs(transaction.amount);
    this.renderModal(splitForm({ transaction, choices, rows, total, error }), {
      onClose: () => this.navigate("/transactions"),
    });
    const modal = document.getElementById("modal");
    // The budget page link leaves the dialog behind (the link itself navigates).
    modal.querySelector("[data-month-budget-link]")?.addEventListener("click", () => modal.replaceChildren());
    document.getElementById("split-create-month")?.addEventListener("click", async (event) => {
      event.currentTarget.disabled = true;
      event.currentTarget.textContent = "Creating…";
      const created = await createMonthFromPrevious(choices.month);
      this._showForm({ transaction, choices: created, rows });
    });
    const form = document.getElementById("splits-form");
    form?.addEventListener("submit", (event) => {
      event.preventDefault();
      this._save(transaction, choices, new FormData(form));
    });
  }

  // Checked again here: the save button is only a convenience, and the
  // month's categories may have changed since the dialog was drawn.
  async _save(transaction, choices, data) {
    const categoryIds = data.getAll("splits[][budget_category_id]");
    const amounts = data.getAll("splits[][amount]");
    const parts = categoryIds
      .map((category, i) => ({ categoryId: parseInt(category, 10), amount: parseFloat(amounts[i]) }))
      .filter(({ categoryId, amount }) => Number.isInteger(categoryId) && amount > 0);
    const refuse = (error) => {
      const rows = parts.map(({ categoryId, amount }) => ({ budget_category_id: categoryId, amount }));
      this._showForm({
        transaction,
        choices,
        rows: rows.length >= 2 ? rows : [...rows, ...EMPTY_ROWS].slice(0, 2),
        error,
      });
    };

    const total = Math.abs(transaction.amount);
    const sum = roundCents(parts.reduce((acc, part) => acc + part.amount, 0));
    if (parts.length < 2 || Math.abs(sum - total) > 0.005) {
      refuse(`Split amounts must sum to $${total.toFixed(2)}`);
      return;
    }
    const outside = await categoriesOutsideMonth(
      parts.map((part) => part.categoryId),
      choices.month,
    );
    if (outside.length > 0) {
      refuse(outsideMonthMessage(outside, choices.month));
      return;
    }
    const name = transaction.merchant_name || transaction.name || "a transaction";
    await replaceSplits(transaction.id, parts, newStep(`split ${name} into ${parts.length} parts`));
    document.getElementById("modal").replaceChildren();
    this.navigate("/transactions");
  }
}

// The split dialog of a transaction, drawn over the transaction list.

import { ApplicationController } from "./application_controller.js";
import { Budget, BudgetCategory, Transaction, TransactionSplit } from "../models/index.js";
import { replaceSplits } from "../models/transaction_split_batch.js";
import { roundCents } from "../../controllers/split_form_controller.js";
import { splitForm } from "../views/transaction_splits/new.js";

const EMPTY_ROWS = [{}, {}];

export class TransactionSplitsController extends ApplicationController {
  async new({ transactionId }) {
    const transaction = await Transaction.find(transactionId);
    if (!transaction) {
      this.navigate("/transactions");
      return;
    }
    const [categories, splits] = await Promise.all([
      categoryChoices(transaction),
      TransactionSplit.forTransaction(transaction.id),
    ]);
    const rows = splits.length >= 2 ? splits : EMPTY_ROWS;
    this._showForm({ transaction, categories, rows });
  }

  // Internal

  _showForm({ transaction, categories, rows, error }) {
    const total = Math.abs(transaction.amount);
    this.renderModal(splitForm({ transaction, categories, rows, total, error }), {
      onClose: () => this.navigate("/transactions"),
    });
    const form = document.getElementById("splits-form");
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      this._save(transaction, categories, new FormData(form));
    });
  }

  // Checked again here: the save button is only a convenience.
  async _save(transaction, categories, data) {
    const categoryIds = data.getAll("splits[][budget_category_id]");
    const amounts = data.getAll("splits[][amount]");
    const parts = categoryIds
      .map((category, i) => ({ categoryId: parseInt(category, 10), amount: parseFloat(amounts[i]) }))
      .filter(({ categoryId, amount }) => Number.isInteger(categoryId) && amount > 0);
    const total = Math.abs(transaction.amount);
    const sum = roundCents(parts.reduce((acc, part) => acc + part.amount, 0));
    if (parts.length < 2 || Math.abs(sum - total) > 0.005) {
      const rows = parts.map(({ categoryId, amount }) => ({ budget_category_id: categoryId, amount }));
      this._showForm({
        transaction,
        categories,
        rows: rows.length >= 2 ? rows : [...rows, ...EMPTY_ROWS].slice(0, 2),
        error: `Split amounts must sum to $${total.toFixed(2)}`,
      });
      return;
    }
    await replaceSplits(transaction.id, parts);
    document.getElementById("modal").replaceChildren();
    this.navigate("/transactions");
  }
}

// The categories of the transaction's month, or of every month when it has no budget.
async function categoryChoices(transaction) {
  const budget = transaction.date ? await Budget.findByMonth(transaction.date.slice(0, 7)) : null;
  return budget ? BudgetCategory.forBudget(budget.id) : BudgetCategory.all();
}

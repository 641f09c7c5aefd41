import { Controller } from "@hotwired/stimulus";
import { moveDate } from "../mvc/models/transaction_date_move.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { editDateModal, moveRefusal } from "../mvc/views/transactions/edit_date_modal.js";
import { navigate } from "../router.js";
import { newStep } from "../history/step.js";
import { mayChangeReconciled } from "../reconciled_guard.js";

// The move-date dialog of transaction rows. One controller serves a whole
// list and takes the clicks of its rows' move-date buttons, which carry their
// transaction (id, date, original date), so a long list connects nothing per row.
export default class extends Controller {
  // Actions

  open(event) {
    const button = event.target.closest("button[data-move-date]");
    if (!button || !this.element.contains(button)) return;
    const transaction = {
      id: Number(button.dataset.moveDate),
      date: button.dataset.date ?? "",
      originalDate: button.dataset.originalDate ?? "",
      name: button.closest(".tx-row")?.getAttribute("aria-label") || "a transaction",
    };
    const dialogs = new ApplicationController();
    dialogs.renderModal(
      editDateModal({ id: transaction.id, date: transaction.date, original_date: transaction.originalDate || null }),
    );
    document.getElementById("edit-date-form")?.addEventListener("submit", (event) => {
      event.preventDefault();
      this._move(document.getElementById("edit-date-submit"), transaction);
    });
  }

  // Internal

  async _move(button, transaction) {
    const newDate = document.getElementById("edit-date-input")?.value ?? "";
    if (!newDate || newDate === transaction.date) {
      closeModal();
      return;
    }
    if (!(await mayChangeReconciled([transaction.id]))) return;
    button.disabled = true;
    button.textContent = "Saving…";
    const missing = await moveDate(transaction.id, newDate, newStep(`move ${transaction.name} to ${newDate}`));
    if (missing.length > 0) {
      const error = document.getElementById("edit-date-error");
      error.textContent = moveRefusal(missing, newDate.slice(0, 7));
      error.hidden = false;
      button.disabled = false;
      button.textContent = "Move";
      return;
    }
    closeModal();
    navigate(location.pathname + location.search);
  }
}

function closeModal() {
  document.getElementById("modal")?.replaceChildren();
}

import { Controller } from "@hotwired/stimulus";
import { Transaction } from "../mvc/models/transaction.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { editDateModal } from "../mvc/views/transactions/edit_date_modal.js";
import { navigate } from "../router.js";

// The move-date dialog of transaction rows. One controller serves a whole
// list, each row's button passing its transaction as action parameters
// (id, date, original date), so a long list connects no controller per row.
export default class extends Controller {
  // Actions

  open({ params }) {
    const transaction = {
      id: Number(params.id),
      date: String(params.date ?? ""),
      originalDate: String(params.originalDate ?? ""),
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
    button.disabled = true;
    button.textContent = "Saving…";
    await Transaction.updateDate(transaction.id, newDate);
    closeModal();
    navigate(location.pathname + location.search);
  }
}

function closeModal() {
  document.getElementById("modal")?.replaceChildren();
}

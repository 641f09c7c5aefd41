import { Controller } from "@hotwired/stimulus";
import { Transaction } from "../mvc/models/transaction.js";
import { ApplicationController } from "../mvc/controllers/application_controller.js";
import { editDateModal } from "../mvc/views/transactions/edit_date_modal.js";
import { navigate } from "../router.js";

// The move-date dialog of a transaction row.
export default class extends Controller {
  static values = { id: Number, date: String, originalDate: String };

  // Actions

  open() {
    const dialogs = new ApplicationController();
    dialogs.renderModal(
      editDateModal({ id: this.idValue, date: this.dateValue, original_date: this.originalDateValue || null }),
    );
    document.getElementById("edit-date-form")?.addEventListener("submit", (event) => {
      event.preventDefault();
      this._move(document.getElementById("edit-date-submit"));
    });
  }

  // Internal

  async _move(button) {
    const newDate = document.getElementById("edit-date-input")?.value ?? "";
    if (!newDate || newDate === this.dateValue) {
      closeModal();
      return;
    }
    button.disabled = true;
    button.textContent = "Saving…";
    await Transaction.updateDate(this.idValue, newDate);
    closeModal();
    navigate(location.pathname + location.search);
  }
}

function closeModal() {
  document.getElementById("modal")?.replaceChildren();
}

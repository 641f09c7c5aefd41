import { Controller } from "@hotwired/stimulus";
import { confirmDialog } from "../confirm_dialog.js";
import { redraw } from "../router.js";
import { noteStagedImport } from "../staged_import_note.js";
import { deviceName, syncApi, syncHost, syncSetUpChanged } from "../budget_sync/budget_sync.js";
import { createSyncedBudget, joinSyncedBudget, passphraseProblem } from "../budget_sync/setup.js";
import { recoveryKeyPanel } from "../mvc/views/data/_budget_sync.js";

// The reload after a join lands here, where the outcome is told.
const AFTER_JOIN_PATH = "/data";

// The data page's budget sync cards: making this budget a synced one,
// joining one, removing another computer and stopping sync here.
export default class extends Controller {
  static targets = ["createForm", "createButton", "status", "recovery"];

  // Actions

  async create(event) {
    event.preventDefault();
    const form = this.createFormTarget;
    const passphrase = form.elements.passphrase.value;
    const problem = passphraseProblem(passphrase, form.elements.repeated.value);
    if (problem) {
      this.statusTarget.textContent = problem;
      return;
    }
    this.createButtonTarget.disabled = true;
    this.statusTarget.textContent = "Setting up sync…";
    try {
      const { recoveryKey, uploaded } = await createSyncedBudget({
        host: syncHost(),
        api: syncApi(),
        passphrase,
        deviceName: await deviceName(),
      });
      form.reset();
      // The form's own display class would win over the hidden attribute.
      form.classList.add("hidden");
      // This computer has just made the budget: there is nothing to join now.
      document.getElementById("budget-sync-join")?.closest(".sk-card")?.classList.add("hidden");
      this.statusTarget.textContent = "";
      this.recoveryTarget.innerHTML = recoveryKeyPanel(recoveryKey, { uploaded });
      syncSetUpChanged();
    } catch (error) {
      this.statusTarget.textContent = messageOf(error);
      this.createButtonTarget.disabled = false;
    }
  }

  /** The recovery key goes for good; the card shows the budget's computers instead. */
  keptKey() {
    this.recoveryTarget.replaceChildren();
    return redraw();
  }

  async join(event) {
    event.preventDefault();
    const form = event.target;
    const secret = form.elements.secret.value;
    if (!secret) {
      this.statusTarget.textContent = "Type the sync passphrase or the recovery key of this budget.";
      return;
    }
    const button = form.querySelector("button");
    button.disabled = true;
    this.statusTarget.textContent = "Opening the synced budget…";
    try {
      const outcome = await joinSyncedBudget({
        host: syncHost(),
        api: syncApi(),
        budgetId: form.dataset.budgetId,
        secret,
        deviceName: await deviceName(),
        confirm: () =>
          confirmDialog(
            "Replace all data on this computer with the synced budget? Your current data is kept as a backup first.",
          ),
      });
      if (outcome.cancelled) {
        this.statusTarget.textContent = "";
        button.disabled = false;
        return;
      }
      noteStagedImport({ kind: "join" });
      this.statusTarget.textContent = "Joined — reloading…";
      window.location.assign(AFTER_JOIN_PATH);
    } catch (error) {
      this.statusTarget.textContent = messageOf(error);
      button.disabled = false;
    }
  }

  // The id and the name are read as text: Stimulus would turn a name or an id
  // of digits alone into a number.
  async removeDevice({ currentTarget: button }) {
    const { deviceId: id, deviceName: name } = button.dataset;
    const question =
      `Remove “${name}” from the synced budget? It stops syncing at once; ` +
      "to sync there again, join the budget anew on that computer.";
    button.disabled = true;
    try {
      if (!(await confirmDialog(question))) {
        button.disabled = false;
        return;
      }
      const { budgetId } = await syncHost().status();
      await syncApi().removeDevice(budgetId, id);
      await redraw();
    } catch (error) {
      this.statusTarget.textContent = messageOf(error);
      button.disabled = false;
    }
  }

  async leave({ currentTarget: button }) {
    const question =
      "Stop syncing this budget on this computer? Its data stays here, but changes are no longer " +
      "exchanged with your other computers.";
    button.disabled = true;
    try {
      if (!(await confirmDialog(question))) {
        button.disabled = false;
        return;
      }
      // The other computers stop listing this one; offline, it goes from here all the same.
      const { budgetId, deviceId } = await syncHost().status();
      await syncApi()
        .removeDevice(budgetId, deviceId)
        .catch((error) => console.warn("[budget-sync] could not take this computer off the list:", error?.message ?? error));
      await syncHost().leave();
      await syncSetUpChanged();
      await redraw();
    } catch (error) {
      this.statusTarget.textContent = messageOf(error);
      button.disabled = false;
    }
  }
}

function messageOf(error) {
  return error?.message ?? String(error);
}

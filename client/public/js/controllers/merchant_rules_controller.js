import { Controller } from "@hotwired/stimulus";
import { MerchantRule } from "../mvc/models/merchant_rule.js";
import { confirmDialog } from "../confirm_dialog.js";
import { navigate } from "../router.js";
import { newStep } from "../history/step.js";

// The rules page's buttons: applying every rule to the unassigned queue, and
// deleting a rule.
export default class extends Controller {
  static targets = ["status"];

  #busy = false;

  // Actions

  async apply(event) {
    if (this.#busy) return;
    this.#busy = true;
    const button = event.currentTarget;
    const label = button.textContent;
    button.disabled = true;
    button.textContent = "Applying…";
    try {
      const assigned = await MerchantRule.applyToUnassigned();
      this.#say(assignedText(assigned));
    } catch (error) {
      this.#say(`Error: ${error?.message ?? error}`);
    } finally {
      button.disabled = false;
      button.textContent = label;
      this.#busy = false;
    }
  }

  async destroy(event) {
    const { ruleId, rulePattern } = event.currentTarget.dataset;
    if (!(await confirmDialog(`Delete the rule for "${rulePattern}"?`))) return;
    await MerchantRule.destroy(ruleId, { step: newStep(`delete the rule for ${rulePattern}`) });
    navigate("/rules");
  }

  // Internal

  #say(text) {
    if (this.hasStatusTarget) this.statusTarget.textContent = text;
  }
}

function assignedText(count) {
  if (count === 0) return "No unassigned transaction matches a rule.";
  return `Assigned ${count} ${count === 1 ? "transaction" : "transactions"}.`;
}

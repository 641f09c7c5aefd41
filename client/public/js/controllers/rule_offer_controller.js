import { Controller } from "@hotwired/stimulus";
import { MerchantRule } from "../mvc/models/merchant_rule.js";
import { ruleSaved } from "../mvc/views/merchant_rules/offer.js";
import { newStep } from "../history/step.js";

// "Always use <category> for <merchant>" under a row the user just assigned:
// one click stores the rule, the cross takes the offer away.
export default class extends Controller {
  static values = { pattern: String, categoryId: Number, categoryName: String };

  #saving = false;

  // Actions

  async accept() {
    if (this.#saving) return;
    this.#saving = true;
    try {
      const step = newStep(`add a rule for ${this.patternValue}`);
      await MerchantRule.createFor(this.patternValue, this.categoryIdValue, { step });
      this.element.innerHTML = ruleSaved({ pattern: this.patternValue, categoryName: this.categoryNameValue });
    } catch (error) {
      this.#saving = false;
      this.element.textContent = `The rule was not saved: ${error?.message ?? error}`;
    }
  }

  dismiss() {
    this.element.remove();
  }
}

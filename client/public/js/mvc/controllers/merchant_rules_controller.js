// The rules page and the form that adds or edits a rule. The page's buttons
// (apply, delete) are the "merchant-rules" Stimulus controller.

import { ApplicationController } from "./application_controller.js";
import { MerchantRule } from "../models/index.js";
import { categoryKey, matchCounts, ruleCategoryKey } from "../rule_book.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { onSubmit } from "./_form_submit.js";
import * as views from "../views/merchant_rules/index.js";
import { newStep } from "../../history/step.js";

export class MerchantRulesController extends ApplicationController {
  async index() {
    const [rules, texts] = await Promise.all([MerchantRule.all(), MerchantRule.textCounts()]);
    this.render(views.index({ rules, counts: matchCounts(rules, texts) }));
  }

  /** The new-rule form; the query's `pattern` fills the text field. */
  async new(params = {}) {
    const choices = await MerchantRule.categoryChoices();
    const pattern = typeof params.pattern === "string" ? params.pattern : "";
    this.render(views.ruleForm({ pattern, choices }));
    this.#bindForm((pattern, categoryId) =>
      MerchantRule.createFor(pattern, categoryId, { step: newStep(`add a rule for ${pattern.trim()}`) }),
    );
  }

  async edit({ id }) {
    const [rule, choices] = await Promise.all([MerchantRule.find(id), MerchantRule.categoryChoices()]);
    if (!rule) {
      this.render(views.ruleMissingPage());
      return;
    }
    // The rule may name an older month's category; the choice stands for the same name in the same group.
    const key = ruleCategoryKey(rule);
    const chosen = choices.find((choice) => categoryKey(choice) === key);
    this.render(views.ruleForm({ rule, choices, chosenId: chosen?.id ?? null }));
    this.#bindForm((pattern, categoryId) =>
      MerchantRule.updateWith(rule.id, pattern, categoryId, { step: newStep(`edit the rule for ${pattern.trim()}`) }),
    );
    document.getElementById("delete-rule-btn").addEventListener("click", async () => {
      if (!(await confirmDialog(`Delete the rule for "${rule.pattern}"?`))) return;
      await MerchantRule.destroy(rule.id, { step: newStep(`delete the rule for ${rule.pattern}`) });
      this.navigate("/rules");
    });
  }

  // Internal

  #bindForm(save) {
    const form = document.getElementById("rule-form");
    form.querySelector('[name="pattern"]').focus();
    onSubmit(form, async (data) => {
      try {
        await save(String(data.get("pattern") ?? ""), parseInt(data.get("budget_category_id"), 10));
      } catch (error) {
        document.getElementById("rule-form-error").textContent = error?.message ?? String(error);
        return;
      }
      this.navigate("/rules");
    });
  }
}

// The form that adds or edits a merchant rule.

import { emptyState, escape, formActions, formCard, formField, formInput, formSelect, pageHeader } from "../../../../slabkit/slabkit.js";

/**
 * The add or edit page: `rule` is null for a new rule (its pattern may come
 * from `pattern`), `choices` as MerchantRule.categoryChoices gives them and
 * `chosenId` the choice to preselect.
 */
export function ruleForm({ rule = null, pattern = "", choices, chosenId = null }) {
  const title = rule ? `Edit rule: ${escape(rule.pattern)}` : "New Rule";
  const text = rule ? rule.pattern : pattern;
  const form =
    `<form id="rule-form">` +
    formField(
      "Merchant or name contains",
      formInput(
        `type="text" name="pattern" required autocomplete="off" value="${escape(text)}" placeholder="e.g. Trader Joe's"`,
      ),
    ) +
    formField("Category", formSelect(categoryOptions(choices, chosenId), `name="budget_category_id" required`)) +
    `<p class="mb-3 text-xs text-gray-500">Plain text: every character, % and _ included, stands for itself.</p>` +
    `<p id="rule-form-error" role="alert" class="mb-3 text-sm text-red-700"></p>` +
    formActions(rule ? "Save" : "Add Rule", {
      cancelHref: "/rules",
      ...(rule ? { deleteLabel: "Delete", deleteAttrs: `id="delete-rule-btn"` } : {}),
    }) +
    `</form>`;
  return pageHeader(title, cancelLink()) + formCard(form, { maxWidth: "md" });
}

export function ruleMissingPage() {
  return pageHeader("Edit Rule", cancelLink()) + emptyState("This rule no longer exists.");
}

// Internal

function categoryOptions(choices, chosenId) {
  const groups = new Map();
  for (const choice of choices) {
    const group = choice.group_name ?? "";
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group).push(choice);
  }
  const option = (choice) => {
    const selected = choice.id === chosenId ? " selected" : "";
    const emoji = choice.emoji ? `${escape(choice.emoji)} ` : "";
    return `<option value="${escape(choice.id)}"${selected}>${emoji}${escape(choice.name)}</option>`;
  };
  const grouped = [...groups]
    .map(([group, list]) => `<optgroup label="${escape(group)}">${list.map(option).join("")}</optgroup>`)
    .join("");
  return `<option value="">Choose a category</option>${grouped}`;
}

function cancelLink() {
  return `<a href="/rules" data-navigate="/rules" class="btn-secondary">Cancel</a>`;
}

// The new-category dialog.

import { escape, formActions, modal } from "../../../../slabkit/slabkit.js";
import { categoryFields } from "./_fields.js";

const integerText = (value) => (Number.isInteger(value) ? String(value) : "");

/** `budgetId` and `groupId` are integers (or NaN when the link gave none); the group is preselected. */
export function newCategoryModal({ budgetId, groupId, groups }) {
  const form =
    `<form id="new-category-form">` +
    `<input type="hidden" name="budget_id" value="${escape(integerText(budgetId))}">` +
    `<input type="hidden" name="category_group_id" value="${escape(integerText(groupId))}">` +
    categoryFields({ groups, groupId }) +
    formActions("Create Category") +
    `</form>`;
  return modal("New Category", form, { size: "md" });
}

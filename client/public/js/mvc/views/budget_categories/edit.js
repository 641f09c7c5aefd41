// The category edit page.

import { emptyState, escape, formActions, formCard, pageHeader } from "../../../../slabkit/slabkit.js";
import { categoryFields, envelopeFields } from "./_fields.js";

export function editCategoryPage({ category, groups, returnPath, cancelPath }) {
  const title = `Edit: ${escape(category.emoji ?? "")} ${escape(category.name)}`;
  const form =
    `<form id="edit-category-form">` +
    categoryFields({
      emoji: category.emoji ?? "",
      name: category.name,
      plannedAmount: category.planned_amount ?? 0,
      groups,
      groupId: category.category_group_id,
    }) +
    envelopeFields({
      rollsOver: Number(category.rolls_over) === 1,
      targetKind: category.target_kind ?? "",
      targetAmount: category.target_amount ?? "",
      targetDate: category.target_date ?? "",
    }) +
    formActions("Save Changes", {
      cancelHref: escape(returnPath),
      deleteLabel: "Delete",
      deleteAttrs: `id="delete-category-btn"`,
    }) +
    `</form>`;
  return pageHeader(title, cancelLink(cancelPath)) + formCard(form, { maxWidth: "xl" });
}

export function categoryMissingPage() {
  return pageHeader("Edit Category", cancelLink("/budgets")) + emptyState("This category no longer exists.");
}

function cancelLink(path) {
  return `<a href="${escape(path)}" data-navigate="${escape(path)}" class="btn-secondary">Cancel</a>`;
}

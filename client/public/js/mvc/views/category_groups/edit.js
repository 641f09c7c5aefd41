// The group edit page.

import { emptyState, escape, formActions, formCard, formField, formInput, pageHeader } from "../../../../slabkit/slabkit.js";
import { GROUP_NAME_PLACEHOLDER } from "./new.js";

export function editGroupPage(group) {
  const form =
    `<form id="edit-group-form">` +
    formField(
      "Name",
      formInput(`type="text" name="name" required autofocus value="${escape(group.name)}" placeholder="${GROUP_NAME_PLACEHOLDER}"`),
    ) +
    formActions("Save", { cancelHref: "/budgets", deleteLabel: "Delete", deleteAttrs: `id="delete-group-btn"` }) +
    `</form>`;
  return pageHeader(`Edit: ${escape(group.name)}`, cancelLink()) + formCard(form, { maxWidth: "md" });
}

export function groupMissingPage() {
  return pageHeader("Edit Group", cancelLink()) + emptyState("This group no longer exists.");
}

function cancelLink() {
  return `<a href="/budgets" data-navigate="/budgets" class="btn-secondary">Cancel</a>`;
}

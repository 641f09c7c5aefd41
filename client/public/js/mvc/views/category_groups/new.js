// The new-group dialog.

import { formActions, formField, formInput, modal } from "../../../../slabkit/slabkit.js";

export const GROUP_NAME_PLACEHOLDER = "e.g. Housing, Food, Savings";

export function newGroupModal() {
  const form =
    `<form id="new-group-form">` +
    formField("Name", formInput(`type="text" name="name" required autofocus placeholder="${GROUP_NAME_PLACEHOLDER}"`)) +
    formActions("Create Group") +
    `</form>`;
  return modal("New Group", form, { size: "md" });
}

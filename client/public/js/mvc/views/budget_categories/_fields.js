// The fields shared by the new-category dialog and the category edit page.

import { currencyInput, escape, formField, formInput, formSelect } from "../../../../slabkit/slabkit.js";

/** Icon and name side by side, then the planned amount and the group select. */
export function categoryFields({ emoji = "", name = "", plannedAmount = 0, groups, groupId }) {
  const options = groups
    .map((group) => {
      const selected = Number(group.id) === Number(groupId) ? " selected" : "";
      return `<option value="${escape(group.id)}"${selected}>${escape(group.name)}</option>`;
    })
    .join("");
  return (
    `<div class="grid grid-cols-[5rem_minmax(0,1fr)] gap-3">` +
    formField("Icon", formInput(`type="text" name="emoji" maxlength="2" value="${escape(emoji)}" placeholder="🛒"`, "text-center")) +
    formField("Name", formInput(`type="text" name="name" required autofocus value="${escape(name)}"`)) +
    `</div>` +
    formField("Planned Amount", currencyInput(`name="planned_amount" value="${escape(plannedAmount)}"`)) +
    formField("Group", formSelect(options, `name="category_group_id"`))
  );
}

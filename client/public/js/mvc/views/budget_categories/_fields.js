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

const TARGET_CHOICES = [
  ["", "No target"],
  ["monthly", "Monthly amount"],
  ["by_date", "Amount by a date"],
  ["balance", "Have a balance of"],
];

/**
 * The edit page's envelope fields: the "Roll over" switch and the target
 * (kind, amount, date). A balance target is offered only while the category
 * rolls over; the page turns that choice on and off with the switch.
 */
export function envelopeFields({ rollsOver = false, targetKind = "", targetAmount = "", targetDate = "" }) {
  const options = TARGET_CHOICES.map(([value, label]) => {
    const selected = value === (targetKind ?? "") ? " selected" : "";
    const disabled = value === "balance" && !rollsOver ? " disabled" : "";
    return `<option value="${value}"${selected}${disabled}>${label}</option>`;
  }).join("");
  return (
    `<label class="mb-4 flex cursor-pointer items-center gap-2 font-semibold">` +
    `<input type="checkbox" role="switch" name="rolls_over" value="1" class="h-4 w-4 cursor-pointer accent-black"${rollsOver ? " checked" : ""}>` +
    `Roll over <span class="text-sm font-normal text-gray-600">— what is left (or overspent) carries to next month</span></label>` +
    `<fieldset class="mb-4 rounded border border-gray-300 p-3"><legend class="px-1 text-sm font-bold">Target</legend>` +
    `<div class="grid grid-cols-1 gap-x-3 sm:grid-cols-3">` +
    formField("Kind", formSelect(options, `name="target_kind"`)) +
    formField("Amount", currencyInput(`name="target_amount" min="0" value="${escape(targetAmount ?? "")}" placeholder="0.00"`)) +
    formField("By date", formInput(`type="date" name="target_date" value="${escape(targetDate ?? "")}"`)) +
    `</div></fieldset>`
  );
}

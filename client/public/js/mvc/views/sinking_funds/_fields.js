// The fields shared by the new-fund and the edit-fund pages.

import { currencyInput, escape, formField, formInput, formTextarea } from "../../../../slabkit/slabkit.js";

/** Icon and name side by side, then goal, target date and notes, filled from `fund` when given. */
export function fundFields(fund = {}) {
  const goal = fund.goal_amount ?? "";
  return (
    `<div class="grid grid-cols-[5rem_minmax(0,1fr)] gap-3">` +
    formField("Icon", formInput(`type="text" name="emoji" maxlength="2" value="${escape(fund.emoji)}" placeholder="🏖️"`, "text-center")) +
    formField(
      "Name",
      formInput(`type="text" name="name" required autofocus value="${escape(fund.name)}" placeholder="e.g. Emergency Fund"`),
    ) +
    `</div>` +
    formField("Goal Amount", currencyInput(`name="goal_amount" value="${escape(goal)}" placeholder="0.00"`)) +
    formField("Target Date (optional)", formInput(`type="date" name="target_date" value="${escape(fund.target_date)}"`)) +
    formField("Notes (optional)", textareaWith(`name="notes" rows="2" placeholder="What is this for?"`, fund.notes ?? ""))
  );
}

// The kit's text area is always empty; the notes go between its tags. The
// parser drops one newline right after the opening tag, so one is put there
// to keep notes that begin with a line break.
function textareaWith(attrs, text) {
  const html = formTextarea(attrs);
  const at = html.lastIndexOf("</textarea>");
  if (at === -1 || !text) return html;
  return `${html.slice(0, at)}\n${escape(text)}${html.slice(at)}`;
}

/** The record the form describes: empty optional fields are null, a goal that is not a number is 0. */
export function fundAttributes(data) {
  const optional = (key) => {
    const value = data.get(key) ?? "";
    return value === "" ? null : value;
  };
  const goal = parseFloat(data.get("goal_amount"));
  return {
    name: data.get("name") ?? "",
    emoji: optional("emoji"),
    goal_amount: Number.isFinite(goal) ? goal : 0,
    target_date: optional("target_date"),
    notes: optional("notes"),
  };
}

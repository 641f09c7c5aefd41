// The fields shared by the new-fund and the edit-fund pages.

import { currencyInput, escape, formField, formInput, formSelect, formTextarea } from "../../../../slabkit/slabkit.js";
import { isTied } from "./_progress.js";

/**
 * Icon and name side by side, then goal, the tied category, target date and
 * notes, filled from `fund` when given. `tieChoices` are the category
 * identities (SinkingFund.tieChoices) the fund can be tied to.
 */
export function fundFields(fund = {}, tieChoices = []) {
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
    tieField(fund, tieChoices) +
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

// A category's identity as the tie field's value: its group's name and its name.
const tieValue = (groupName, name) => JSON.stringify([String(groupName), String(name)]);

function tieField(fund, choices) {
  const current = isTied(fund) ? tieValue(fund.tied_group_name, fund.tied_category_name) : "";
  const options = choices.map((choice) => [tieValue(choice.group_name, choice.name), `${choice.name} (${choice.group_name})`]);
  // A tie to a category no month has any more is kept as it is.
  if (current && !options.some(([value]) => value === current)) {
    options.push([current, `${fund.tied_category_name} (${fund.tied_group_name})`]);
  }
  const html =
    `<option value="">Not tied</option>` +
    options.map(([value, label]) => `<option value="${escape(value)}"${value === current ? " selected" : ""}>${escape(label)}</option>`).join("");
  const hint = `<span class="mt-1 block text-xs text-gray-600">What is spent in the category from the day it is tied counts toward the fund.</span>`;
  return formField("Tied to category (optional)", formSelect(html, `name="tie"`) + hint);
}

/** The tie a form's value names: { tied_group_name, tied_category_name }, both null when none (or not readable). */
export function tieAttributes(value) {
  try {
    const [group, name] = JSON.parse(value || "null") ?? [];
    if (typeof group === "string" && typeof name === "string") return { tied_group_name: group, tied_category_name: name };
  } catch {
    // Not a value the form wrote: no tie.
  }
  return { tied_group_name: null, tied_category_name: null };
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
    ...tieAttributes(data.get("tie")),
  };
}

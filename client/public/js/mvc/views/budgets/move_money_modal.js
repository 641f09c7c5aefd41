// The dialogs that move planned money in a month: "Move money" between two
// categories, and "Cover overspending" of one category from another or from
// To Assign. The budget page's money-move controller wires them.

import { currencyInput, escape, formField, formSelect, formatCurrency, modal, monthLabel } from "../../../../slabkit/slabkit.js";

export const MOVE_FORM_ID = "move-money-form";
export const COVER_FORM_ID = "cover-overspending-form";
export const DIALOG_ERROR_ID = "money-move-error";

/**
 * `categories` are the month's records with their figures (monthEnvelopes);
 * `fromId` and `toId` pick the selected ones (null for none), `amount` fills
 * the amount field (null leaves it empty).
 */
export function moveMoneyModal({ month, categories, fromId = null, toId = null, amount = null }) {
  const body = `
<form id="${MOVE_FORM_ID}" class="space-y-3" novalidate>
  ${formField("Amount", currencyInput(`name="amount" min="0.01" placeholder="0.00" value="${amount === null ? "" : escape(amount.toFixed(2))}"`))}
  ${formField("From", formSelect(categoryOptions(categories, fromId), `name="from_id"`))}
  ${formField("To", formSelect(categoryOptions(categories, toId), `name="to_id"`))}
  ${dialogError()}
  ${actions("Move")}
</form>`;
  return modal("Move money", body, { size: "sm", subtitle: escape(monthLabel(month)), scrollable: true });
}

/**
 * `overspent` is the category (with figures) whose shortfall is covered;
 * `sources` come from coverSources. The first source that can give the whole
 * shortfall is chosen to begin with.
 */
export function coverModal({ overspent, shortfall, sources }) {
  const chosen = sources.find((source) => source.enough);
  const list = sources.length
    ? `<fieldset class="divide-y divide-gray-200 rounded border border-gray-300">
  <legend class="sr-only">Cover from</legend>
  ${sources.map((source) => sourceChoice(source, source === chosen)).join("")}
</fieldset>`
    : "";
  const none = chosen
    ? ""
    : `<p class="text-sm text-gray-700" data-cover-none>Nothing has ${formatCurrency(shortfall)} available to cover it. Move money by hand or plan more.</p>`;
  const body = `
<form id="${COVER_FORM_ID}" class="space-y-3" novalidate>
  <p class="text-sm font-semibold">Cover from</p>
  ${list}${none}
  ${dialogError()}
  ${actions(`Cover ${formatCurrency(shortfall)}`, { disabled: !chosen })}
</form>`;
  const subtitle = `${escape(overspent.name)} is <span class="font-semibold tabular-nums text-red-700">${formatCurrency(shortfall)}</span> over`;
  return modal("Cover overspending", body, { size: "sm", subtitle, scrollable: true });
}

/** Shows `message` (or nothing, for null) in an open dialog's error line. */
export function showDialogError(message) {
  const line = document.getElementById(DIALOG_ERROR_ID);
  if (!line) return;
  line.textContent = message ?? "";
  line.classList.toggle("hidden", !message);
}

function sourceChoice(source, checked) {
  const value = source.id === null ? "to_assign" : String(source.id);
  const group = source.groupName ? `<span class="block truncate text-xs text-gray-500">${escape(source.groupName)}</span>` : "";
  const reason = source.reason ? `<span class="block text-xs text-gray-500">${escape(source.reason)}</span>` : "";
  return `
  <label class="flex items-center gap-3 px-3 py-2 ${source.enough ? "cursor-pointer hover:bg-stone-50" : "text-gray-400"}" data-cover-source>
    <input type="radio" name="source" value="${escape(value)}" class="h-4 w-4 shrink-0 accent-black"${checked ? " checked" : ""}${source.enough ? "" : " disabled"}>
    <span class="min-w-0 flex-1"><span class="block truncate font-semibold" data-source-name>${escape(source.name)}</span>${group}</span>
    <span class="shrink-0 text-right tabular-nums"><span class="font-semibold" data-source-available>${formatCurrency(source.available)}</span>${reason}</span>
  </label>`;
}

// The month's categories as options, in <optgroup>s by group, each with what it has available.
function categoryOptions(categories, selectedId) {
  const placeholder = `<option value=""${selectedId === null ? " selected" : ""}>Choose a category</option>`;
  const groups = new Map();
  for (const category of categories) {
    const group = category.group_name ?? "";
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group).push(category);
  }
  const option = (category) =>
    `<option value="${escape(category.id)}"${Number(category.id) === Number(selectedId) ? " selected" : ""}>` +
    `${escape(category.name)} (${escape(formatCurrency(category.figures.available))} available)</option>`;
  return (
    placeholder +
    [...groups].map(([group, members]) => `<optgroup label="${escape(group)}">${members.map(option).join("")}</optgroup>`).join("")
  );
}

function dialogError() {
  return `<p id="${DIALOG_ERROR_ID}" class="hidden rounded border border-red-300 bg-red-50 px-3 py-2 text-sm font-semibold text-red-700" role="alert"></p>`;
}

function actions(label, { disabled = false } = {}) {
  return (
    `<div class="sk-form-actions"><div class="sk-form-actions-main">` +
    `<button type="submit" class="btn-primary"${disabled ? " disabled" : ""}>${label}</button>` +
    `<button type="button" class="btn-secondary" data-close-modal>Cancel</button></div></div>`
  );
}

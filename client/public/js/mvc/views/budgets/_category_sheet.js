// The sheet of one budget category. Narrow windows hide a row's planned
// amount and its ✎ and ✕ (and its move buttons), so the row's "⋯" opens this
// instead: the planned amount to change, what is spent and left, moving money
// and covering overspending, moving the category within its group, and the
// ways to edit and delete.

import { currencyInput, escape, formatCurrency, modal } from "../../../../slabkit/slabkit.js";

export const SHEET_FORM_ID = "budget-category-sheet-form";
export const SHEET_DELETE_ID = "budget-category-sheet-delete";
export const SHEET_MOVE_UP_ID = "budget-category-sheet-move-up";
export const SHEET_MOVE_DOWN_ID = "budget-category-sheet-move-down";
export const SHEET_MOVE_ID = "budget-category-sheet-move";
export const SHEET_COVER_ID = "budget-category-sheet-cover";

/**
 * `category` is { id, name, emoji } as its row shows them; `figures` come
 * from categoryFigures; `moves` ({ up, down }) says which way the category
 * can move in its group. The form is not validated by the page: the amount
 * is read as the in-place edit reads it (not a number counts as 0).
 */
export function categorySheet(category, figures, moves = { up: false, down: false }) {
  const id = escape(category.id);
  const emoji = category.emoji ? `<span aria-hidden="true">${escape(category.emoji)}</span> ` : "";
  const editPath = `/budget_categories/${id}/edit`;
  const body = `
<dl class="grid grid-cols-2 gap-3 text-sm">
  ${figure("Spent", formatCurrency(figures.spent), "text-gray-900")}
  ${figure(figures.rollsOver ? "Available" : "Left", formatCurrency(figures.available), figures.over ? "text-red-600" : "text-black")}
</dl>
<div class="mt-3 flex flex-wrap gap-2">
  <button type="button" id="${SHEET_MOVE_ID}" class="btn-secondary" aria-haspopup="dialog">⇄ Move money</button>
  ${figures.over ? `<button type="button" id="${SHEET_COVER_ID}" class="btn-secondary text-red-700" aria-haspopup="dialog">Cover overspending</button>` : ""}
</div>
<form id="${SHEET_FORM_ID}" class="mt-4 flex items-end gap-2" novalidate>
  <label class="block min-w-0 flex-1"><span class="label">Planned amount</span>
    ${currencyInput(`name="planned_amount" value="${escape(figures.planned)}"`)}</label>
  <button type="submit" class="btn-primary py-2">Save</button>
</form>
<div class="mt-3 flex items-center gap-2">
  ${moveButton(SHEET_MOVE_UP_ID, "▲", "Move up", moves.up)}
  ${moveButton(SHEET_MOVE_DOWN_ID, "▼", "Move down", moves.down)}
</div>
<div class="mt-5 flex items-center justify-between gap-2 border-t border-gray-200 pt-4">
  <a href="${editPath}" data-navigate="${editPath}" data-close-modal class="btn-secondary">Edit</a>
  <button type="button" id="${SHEET_DELETE_ID}" class="btn-danger">Delete</button>
</div>`;
  return modal(emoji + escape(category.name), body, { size: "sm" });
}

// The sheet's title names the category, so the buttons' words need not.
function moveButton(id, glyph, text, enabled) {
  return (
    `<button type="button" id="${id}" class="btn-secondary flex-1 disabled:opacity-40"${enabled ? "" : " disabled"}>` +
    `<span aria-hidden="true">${glyph}</span> ${text}</button>`
  );
}

function figure(label, amount, color) {
  return (
    `<div class="rounded border border-gray-200 bg-stone-50 px-3 py-2">` +
    `<dt class="text-[0.6875rem] font-bold uppercase tracking-widest text-gray-500">${label}</dt>` +
    `<dd class="font-semibold tabular-nums ${color}">${amount}</dd></div>`
  );
}

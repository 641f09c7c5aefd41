// One category row of the budget page and the drawer of its transactions.
// The rows are driven by one "budget-category" Stimulus controller around
// them all (see categoryRows).

import { escape, formatCurrency, iconBtn, progressBar } from "../../../../slabkit/slabkit.js";
import { cents } from "../../../envelopes/envelope_figures.js";
import { dragHandle, moveButtons } from "./_order_controls.js";

const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/**
 * The column template shared by the group headers and the rows, so amounts
 * line up down the page: name, planned, spent, left (available), roll over
 * and the icons with the move buttons. Narrow windows keep the name, the
 * left amount and the "⋯" that opens the category's sheet.
 */
export const COLUMNS =
  "grid grid-cols-[minmax(0,1fr)_7rem_2rem] md:grid-cols-[minmax(0,1fr)_7.5rem_7.5rem_7.5rem_5.5rem_6.5rem] items-center gap-x-3";

const ctl = "budget-category";
// Moving money between rows and covering overspending (money_move_controller).
const move = "money-move";

/**
 * The element around the page's tiles and group cards. Its controller takes
 * the rows' events and, after an in-place edit, draws the tiles again.
 */
export function categoryRowsScope(html, { budgetId = null, month = "" } = {}) {
  const moves =
    `click->${move}#click dragstart->${move}#dragstart dragover->${move}#dragover ` +
    `dragleave->${move}#dragleave drop->${move}#drop dragend->${move}#dragend`;
  return (
    `<div data-controller="${ctl} ${move}" data-${move}-budget-id-value="${escape(budgetId)}" data-${move}-month-value="${escape(month)}" ` +
    `data-action="click->${ctl}#click keydown->${ctl}#keydown focusout->${ctl}#focusout change->${ctl}#change ${moves}">${html}</div>`
  );
}

/**
 * `category` is a record of forBudget; `figures` come from categoryFigures;
 * `target` from targetNeed (null without one); `previous` is the month key of
 * the month before; `place` ({ first, last }) is where the row stands in its
 * group. The row carries its planned and spent amounts, its carry and its
 * target's need, from which an in-place edit works out the row's new figures.
 * The planned amount is also what is dragged onto another row to move money;
 * the ⇄ beside it (its glyph drawn by CSS, so that the cell reads as the
 * amount alone) opens the move dialog.
 */
export function categoryRow(category, figures, { target = null, previous = null, place = { first: true, last: true } } = {}) {
  const id = escape(category.id);
  const emoji = category.emoji ? `<span class="shrink-0" aria-hidden="true" data-category-emoji>${escape(category.emoji)}</span>` : "";
  return `
<div id="budget_category_${id}" class="group border-t border-gray-200 first:border-t-0 data-[money-drop]:bg-yellow-100 data-[money-drop]:outline-dashed data-[money-drop]:outline-2 data-[money-drop]:-outline-offset-2" data-category-id="${id}"
  data-planned="${escape(figures.planned)}" data-spent="${escape(figures.spent)}"
  data-carried="${escape(figures.carried)}" data-rolls-over="${figures.rollsOver ? 1 : 0}"${target ? ` data-need="${escape(target.need)}"` : ""}>
  <div class="${COLUMNS} px-4 py-2.5 hover:bg-stone-50 md:px-5">
    <div role="button" tabindex="0" class="min-w-0 cursor-pointer select-none" data-${ctl}-target="toggle">
      <div class="flex items-center gap-2">
        ${dragHandle("hidden w-3 shrink-0 md:inline")}
        <span class="inline-block w-3 shrink-0 text-[0.625rem] text-gray-500 transition-transform duration-150" data-${ctl}-target="chevron">▶</span>
        ${emoji}<span class="truncate font-semibold" data-category-name>${escape(category.name)}</span>
      </div>
      <div data-${ctl}-target="bar">${spendingBar(category.name, figures)}</div>
      ${rowNotes(figures, target, previous)}
    </div>
    <div class="hidden items-center justify-end text-right tabular-nums md:flex">
      <button type="button" class="sk-icon-btn sk-hover-black shrink-0 opacity-0 transition-opacity before:content-['⇄'] focus:opacity-100 group-hover:opacity-100"
        title="Move money" aria-haspopup="dialog" aria-label="Move money from ${escape(category.name)}" data-${move}-target="move"></button>
      <button type="button" class="cursor-grab rounded px-1.5 py-0.5 tabular-nums hover:bg-yellow-100 hover:ring-1 hover:ring-black"
        title="Click to change the planned amount, or drag it onto another category to move money" draggable="true"
        data-${ctl}-target="planned" data-${move}-target="source">${formatCurrency(figures.planned)}</button>
      <input type="number" step="0.01" min="0" value="${escape(figures.planned)}" aria-label="Planned amount"
        class="input hidden min-w-0 py-1 text-right tabular-nums" data-${ctl}-target="input">
    </div>
    <div class="hidden px-1.5 text-right tabular-nums text-gray-700 md:block">${formatCurrency(figures.spent)}</div>
    ${leftAmount(figures)}
    <div class="hidden justify-center md:flex">
      <input type="checkbox" class="h-4 w-4 cursor-pointer accent-black" ${figures.rollsOver ? "checked" : ""}
        title="Roll over what is left to next month" aria-label="Roll over ${escape(category.name)}"
        data-${ctl}-target="rollsOver">
    </div>
    <div class="flex justify-end">
      <button type="button" class="sk-icon-btn sk-hover-black text-lg md:hidden" aria-haspopup="dialog"
        title="Planned amount, edit, delete" aria-label="${escape(category.name)}: planned amount, edit, delete"
        data-${ctl}-target="actions">⋯</button>
      <div class="hidden opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100 md:flex">
        ${moveButtons(category.name, place)}
        <a href="/budget_categories/${id}/edit" data-navigate="/budget_categories/${id}/edit" title="Edit"
          aria-label="Edit ${escape(category.name)}" class="sk-icon-btn sk-hover-black">✎</a>
        ${iconBtn("✕", `title="Delete" aria-label="Delete ${escape(category.name)}" data-${ctl}-target="delete"`, { hoverColor: "red" })}
      </div>
    </div>
  </div>
  ${coverLine(figures, category.name)}
  <div class="hidden px-4 pb-3 md:px-5" data-${ctl}-target="drawer"></div>
</div>`;
}

/** A group card's last row: its categories' planned, spent and available (left where nothing rolls over). */
export function groupTotalsRow(totals) {
  return `
<div class="${COLUMNS} border-t-2 border-black bg-stone-50 px-4 py-2 text-sm font-bold md:px-5" data-group-totals>
  <span class="uppercase tracking-widest text-gray-600">Total</span>
  <span class="hidden px-1.5 text-right tabular-nums md:block" data-total="planned">${formatCurrency(totals.planned)}</span>
  <span class="hidden px-1.5 text-right tabular-nums md:block" data-total="spent">${formatCurrency(totals.spent)}</span>
  <span class="px-1.5 text-right tabular-nums ${cents(totals.available) < 0 ? "text-red-600" : ""}" data-total="available">${formatCurrency(totals.available)}</span>
  <span class="hidden md:block"></span><span></span>
</div>`;
}

/** The bar of what is spent of the planned amount (and the carry); nothing when there is nothing to spend. */
export function spendingBar(name, figures) {
  if (figures.planned + figures.carried <= 0) return "";
  const fill = figures.over ? "sk-fill-red" : "sk-fill-black";
  // Under the name: past the chevron, and in wide windows past the drag handle too.
  return `<div class="mt-1.5 pl-5 md:pl-10">${progressBar(figures.barPercent, fill, { height: 4, label: `${escape(name)} spent` })}</div>`;
}

/** The row's left amount; for a category that rolls over, its available amount (carry included). */
export function leftAmount(figures) {
  return (
    `<div class="min-w-0 px-1.5 text-right font-semibold tabular-nums ${figures.over ? "text-red-600" : "text-black"}" ` +
    `data-${ctl}-target="left"><span data-left-amount>${formatCurrency(figures.available)}</span></div>`
  );
}

/**
 * Under an overspent row's left amount, in the same column: "Cover
 * overspending". The line is there (hidden) for every row, so that an
 * in-place edit can show or hide it.
 */
export function coverLine(figures, name) {
  if (!figures.over) return `<div class="hidden" data-cover-line></div>`;
  const gap = `<span class="hidden md:block"></span>`;
  return (
    `<div class="${COLUMNS} -mt-2.5 px-4 pb-2.5 md:px-5" data-cover-line><span></span>${gap}${gap}` +
    `<button type="button" class="justify-self-end whitespace-nowrap px-1.5 text-right text-xs font-semibold text-red-700 underline hover:text-black" ` +
    `aria-haspopup="dialog" aria-label="Cover overspending of ${escape(name)}" data-${move}-target="cover">Cover overspending</button>` +
    `${gap}<span></span></div>`
  );
}

// Below the name: what the category carried in, and what its target still asks.
function rowNotes(figures, target, previous) {
  const carried = carriedNote(figures.carried, previous);
  const need = target ? `<span data-${ctl}-target="targetNote">${targetNote(target)}</span>` : "";
  if (!carried && !need) return "";
  return `<div class="mt-1 flex flex-wrap gap-x-3 pl-5 md:pl-10">${carried}${need}</div>`;
}

/** "+$20.00 from December" (a carry out of the month before), red when negative; nothing for no carry. */
export function carriedNote(carried, previous) {
  if (cents(carried) === 0 || !previous) return "";
  const month = MONTH_NAMES[Number(previous.slice(5, 7)) - 1] ?? escape(previous);
  const sign = carried < 0 ? "-" : "+";
  const color = carried < 0 ? "text-red-700" : "text-gray-600";
  return `<span class="text-xs tabular-nums ${color}" data-carried-note>${sign}${formatCurrency(Math.abs(carried))} from ${month}</span>`;
}

/** What the category's target still asks of this month: an amount, or "✓" once planned. */
export function targetNote(target) {
  if (target.met) return `<span class="text-xs font-semibold text-green-800" data-target-need>Target ✓</span>`;
  return `<span class="text-xs font-semibold text-amber-800" data-target-need>${formatCurrency(target.stillNeeded)} more needed</span>`;
}

/**
 * The drawer's content: the category's transactions, newest first, each with
 * the amount that counts in this category (`category_amount`, positive for
 * money out). Their sum is the category's spent amount.
 */
export function categoryDrawer(transactions) {
  if (!transactions.length) return drawerBox(`<p class="px-3 py-2 text-gray-500">No transactions this month.</p>`);
  const count = transactions.length;
  const total = transactions.reduce((sum, tx) => sum + categoryAmount(tx), 0);
  const head =
    `<div class="flex justify-between gap-3 px-3 py-1.5 text-xs font-bold text-gray-600">` +
    `<span>${count} transaction${count === 1 ? "" : "s"}</span><span class="tabular-nums">${formatCurrency(total)} spent</span></div>`;
  return drawerBox(head + transactions.map(drawerLine).join(""));
}

export function categoryDrawerError(message) {
  return drawerBox(`<p class="px-3 py-2 text-red-600">Error: ${escape(message)}</p>`);
}

function drawerBox(html) {
  return `<div class="ml-5 rounded border border-gray-300 bg-stone-50 text-sm">${html}</div>`;
}

const categoryAmount = (tx) => Number(tx.category_amount) || 0;

// Money out reads as a plain amount, money in as "+" and the amount.
const signed = (amount) => (amount < 0 ? `+${formatCurrency(-amount)}` : formatCurrency(amount));

function drawerLine(tx) {
  const amount = categoryAmount(tx);
  // A split transaction counts here with its parts only; its whole amount is a note.
  const split =
    Number(tx.split_count) > 0
      ? `<span class="block text-xs text-gray-500">Split · part of ${signed(Number(tx.amount) || 0)}</span>`
      : "";
  return (
    `<div class="flex items-center justify-between gap-3 border-t border-gray-200 px-3 py-1.5 first:border-t-0">` +
    `<span class="min-w-0 truncate">${escape(tx.merchant_name || tx.name)}${split}</span>` +
    `<span class="ml-auto shrink-0 text-xs text-gray-500 tabular-nums">${escape(String(tx.date ?? "").slice(0, 10))}</span>` +
    `<span class="w-24 shrink-0 text-right tabular-nums ${amount < 0 ? "text-green-700" : "text-gray-900"}">${signed(amount)}</span>` +
    `</div>`
  );
}

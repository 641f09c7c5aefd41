// Every transaction counted in one budget category.

import { escape, formatCurrency, formatDate, pageHeader, card, scrollSentinel } from "../../../../slabkit/slabkit.js";
import { MOVE_DATE_CONTROLLER, moveDateButton, movedMarker, signedAmount } from "../transactions/index.js";

export function categoryTransactions({ category, backPath, spent, transactions, paginator }) {
  const title = category ? `${category.emoji ? `${escape(category.emoji)} ` : ""}${escape(category.name)}` : "Category";
  const back = `<a href="${escape(backPath)}" data-navigate="${escape(backPath)}" class="btn-secondary">← Budget</a>`;
  const header =
    transactions.length > 0
      ? `<div class="mb-2 flex items-baseline justify-between gap-3 border-b border-gray-200 pb-2 text-sm">` +
        `<span id="tx-count" class="text-gray-600">${escape(paginator.countLabel)}</span>` +
        `<span class="font-semibold">${formatCurrency(spent)} spent</span></div>`
      : "";
  const rows =
    transactions.length > 0
      ? transactions.map(categoryTransactionRow).join("")
      : `<p class="py-8 text-center text-gray-500">No transactions.</p>`;
  // Separators on the next sibling only: rows taken out above restyle no others.
  const list = `<div id="transactions-list" class="sk-divided" ${MOVE_DATE_CONTROLLER}>${rows}</div>`;
  return pageHeader(title, back) + card(header + list + (paginator.hasMore ? scrollSentinel() : ""));
}

export function categoryTransactionRow(t) {
  return `
<div class="tx-row flex items-center justify-between gap-4 py-3" data-transaction-id="${escape(t.id)}">
  <div class="min-w-0">
    <div class="truncate font-semibold">${escape(t.merchant_name ? t.merchant_name : t.name)}</div>
    <div class="mt-0.5 flex items-center gap-1 text-xs text-gray-500">${moveDateButton(t)}<span>${formatDate(t.date)}${movedMarker(t)}</span></div>
  </div>
  ${categoryShare(t)}
</div>`;
}

// What the row counts here; a split row also names the whole it is part of,
// so the rows add up to the spent figure above them.
function categoryShare(t) {
  const share = signedAmount(t.category_amount ?? t.amount, t.split_count > 0 ? "" : "flex-none text-right");
  if (!(t.split_count > 0)) return share;
  const whole = formatCurrency(Math.abs(Number(t.amount)));
  return `<div class="flex-none text-right">${share}<div class="text-xs text-gray-500">Split · part of ${whole}</div></div>`;
}

// The month's income transactions in a dialog; opened from the income tile of
// the budget page and of the dashboard.

import { dividedList, escape, formatCurrency, formatDate, inlineEmptyState, modal, monthLabel } from "../../../../slabkit/slabkit.js";
import { totalIncome } from "../../budget_figures.js";

const plural = (count, word) => `${count} ${word}${count === 1 ? "" : "s"}`;

/** The dialog markup for `month` (a month key) and its income transactions, in the order given. */
export function incomeModal(month, transactions) {
  const subtitle = transactions.length
    ? `${plural(transactions.length, "transaction")} · ${formatCurrency(totalIncome(transactions, null))} total`
    : "";
  const body = transactions.length
    ? dividedList(transactions.map(incomeRow).join(""))
    : inlineEmptyState("No income transactions this month.");
  return modal(`Income — ${monthLabel(month)}`, body, { size: "2xl", subtitle, scrollable: true });
}

function incomeRow(tx) {
  return (
    `<div class="flex items-center justify-between gap-4 py-2.5">` +
    `<div class="min-w-0"><div class="truncate font-semibold">${escape(tx.merchant_name || tx.name)}</div>` +
    `<div class="text-xs text-gray-500">${formatDate(tx.date)}</div></div>` +
    `<div class="shrink-0 font-semibold tabular-nums text-green-700">+${formatCurrency(Math.abs(Number(tx.amount) || 0))}</div>` +
    `</div>`
  );
}

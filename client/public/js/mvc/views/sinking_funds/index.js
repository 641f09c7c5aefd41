// The list of sinking funds: one card per fund, or the empty state.

import {
  card,
  emptyState,
  escape,
  formatCurrency,
  iconBtn,
  pageHeader,
  progressBar,
} from "../../../../slabkit/slabkit.js";
import { fundTotal, fundedText, fundProgress, isTied, tiedPart } from "./_progress.js";

export function fundsPage(funds) {
  const newFund = `<a href="/sinking_funds/new" data-navigate="/sinking_funds/new" class="btn-primary">+ New Fund</a>`;
  const body = funds.length
    ? `<div class="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">${funds.map(fundCard).join("")}</div>`
    : card(
        emptyState("No sinking funds yet.", "🏦") +
          `<div class="mt-2 text-center"><a href="/sinking_funds/new" data-navigate="/sinking_funds/new" class="btn-primary">Create one</a></div>`,
      );
  return `<div id="sinking-funds-page">${pageHeader("Sinking Funds", newFund)}${body}</div>`;
}

function fundCard(fund) {
  const id = escape(fund.id);
  const { pct, funded } = fundProgress(fund);
  const title = `${fund.emoji ? `${escape(fund.emoji)} ` : ""}${escape(fund.name)}`;
  const target = fund.target_date
    ? `<div class="text-xs text-gray-500">Target: ${targetMonth(fund.target_date)}</div>`
    : "";
  const notes = fund.notes ? `<p class="mt-2 whitespace-pre-line break-words text-sm text-gray-600">${escape(fund.notes)}</p>` : "";
  return (
    `<div id="sinking_fund_${id}" class="sk-card flex flex-col p-4">` +
    `<div class="flex items-start justify-between gap-2">` +
    `<div class="min-w-0"><h2 class="break-words text-lg font-bold">${title}</h2>${target}</div>` +
    `<div class="flex shrink-0 items-center gap-1">` +
    `<a href="/sinking_funds/${id}/edit" data-navigate="/sinking_funds/${id}/edit" class="sk-icon-btn sk-hover-black" aria-label="Edit ${escape(fund.name)}">✎</a>` +
    iconBtn("✕", `data-action-delete-fund data-fund-id="${id}" data-fund-name="${escape(fund.name)}" aria-label="Delete ${escape(fund.name)}"`, {
      hoverColor: "red",
    }) +
    `</div></div>` +
    `<div class="mt-3 flex flex-wrap items-baseline gap-x-1 tabular-nums">` +
    `<span class="text-2xl font-bold" data-fund-current>${formatCurrency(fundTotal(fund))}</span>` +
    `<span class="text-gray-500">/ ${formatCurrency(fund.goal_amount)}</span></div>` +
    `<div class="mt-2">${progressBar(pct.toFixed(1), funded ? "sk-fill-yellow" : "sk-fill-black", { height: "0.75rem", label: `${escape(fund.name)} saved` })}</div>` +
    `<div class="mt-1 text-sm text-gray-600" data-fund-pct>${fundedText(pct)}</div>` +
    tieNote(fund) +
    notes +
    `<div class="mt-auto flex flex-wrap items-center gap-2 pt-4">` +
    `<form data-deposit-form data-fund-id="${id}" class="flex min-w-0 flex-1 items-center gap-2">` +
    `<input type="number" name="amount" step="0.01" min="0.01" placeholder="0.00" inputmode="decimal" ` +
    `class="input min-w-0 flex-1" aria-label="Amount to add to ${escape(fund.name)}">` +
    `<button type="submit" class="btn-primary whitespace-nowrap">+ Add</button></form>` +
    `<button type="button" class="btn-secondary whitespace-nowrap" data-action-withdraw-fund data-fund-id="${id}">− Use</button>` +
    `</div></div>`
  );
}

/** "Tied to Groceries · $120.00 from spending", for a fund tied to a category. */
function tieNote(fund) {
  if (!isTied(fund)) return "";
  return (
    `<div class="mt-1 text-sm text-gray-600" data-fund-tie title="${escape(fund.tied_group_name)}">` +
    `Tied to <span class="font-semibold">${escape(fund.tied_category_name)}</span> · ` +
    `<span class="tabular-nums">${formatCurrency(tiedPart(fund))}</span> from spending</div>`
  );
}

const SHORT_MONTH = new Intl.DateTimeFormat("en-US", { month: "short" });

/** "Mar 2026" for a YYYY-MM-DD date, read as local midnight so no time zone moves it to another month. */
export function targetMonth(dateText) {
  const day = new Date(`${dateText}T00:00:00`);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(dateText) || Number.isNaN(day.getTime())) return escape(dateText);
  return `${SHORT_MONTH.format(day)} ${String(day.getFullYear()).padStart(4, "0")}`;
}

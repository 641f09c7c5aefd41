// The reports page. The charts are drawn into its canvases afterwards (charts.js).

import {
  cardWithHeader,
  dataRow,
  dividedList,
  escape,
  formInput,
  formatCurrency,
  inlineEmptyState,
  monthLabel,
  pageHeader,
  progressBar,
} from "../../../../slabkit/slabkit.js";

// Chart.js fills its box when the aspect ratio is not kept; the box fixes the height.
const chartBox = (inner) => `<div class="relative h-[320px]">${inner}</div>`;

/**
 * `month` is the chosen month key; `moneyIn` the month's money in with no
 * category and no income mark, which is not spending; `netWorth` is { assets, liabilities, net };
 * `topMerchants` and `spending` are [{ label, value }], largest first; `trend`
 * is [{ month, value }], oldest first.
 */
export function reportsPage({ month, hasSpending, moneyIn = 0, netWorth, topMerchants, spending: byCategory = [], trend: byMonth = [] }) {
  const picker = formInput(`type="month" id="report-month-picker" value="${escape(month)}" aria-label="Month"`, "w-auto");
  const spending = hasSpending
    ? chartBox(
        `<canvas id="spending-chart" role="img" aria-label="Spending by category"></canvas>` + figureBox("spending"),
      )
    : chartBox(
        `<div class="flex h-full items-center justify-center">${inlineEmptyState(`No spending data for ${monthLabel(month)}.`)}</div>`,
      );
  const trend = chartBox(
    `<canvas id="trend-chart" role="img" aria-label="Monthly spending"></canvas>` + figureBox("trend"),
  );

  return (
    pageHeader("Reports", picker) +
    `<div class="grid grid-cols-1 gap-x-6 md:grid-cols-2">` +
    cardWithHeader(`Spending by Category — ${monthLabel(month)}`, spending + moneyInLine(moneyIn)) +
    cardWithHeader("Monthly Spending (Last 6 Months)", trend) +
    `</div>` +
    `<div class="grid grid-cols-1 gap-x-6 md:grid-cols-2">` +
    cardWithHeader("Net Worth Snapshot", netWorthRows(netWorth)) +
    cardWithHeader("Top Merchants (Last 30 Days)", merchantRows(topMerchants)) +
    `</div>`
  );
}

/**
 * The figures each chart shows, as tables for readers who cannot see the
 * charts: { spending, trend } of table markup, for the boxes of the same
 * names (`[data-chart-figures="…"]`).
 */
export function chartFigures({ spending: byCategory = [], trend: byMonth = [] }) {
  return {
    spending: figureTable("Spending by category", "Category", byCategory.map(({ label, value }) => [escape(label), value])),
    trend: figureTable("Monthly spending", "Month", byMonth.map(({ month: key, value }) => [monthLabel(key), value])),
  };
}

// Internal

// Hidden by a box around the table: a table grows to its widest word whatever
// its own width says, and would widen the page.
const figureBox = (name) => `<div class="sr-only" data-chart-figures="${name}"></div>`;

// `rows` are [label HTML, amount].
function figureTable(caption, labelHeader, rows) {
  const body = rows
    .map(([label, value]) => `<tr><th scope="row">${label}</th><td>${formatCurrency(value)}</td></tr>`)
    .join("");
  return (
    `<table><caption>${escape(caption)}</caption>` +
    `<thead><tr><th scope="col">${escape(labelHeader)}</th><th scope="col">Amount</th></tr></thead><tbody>${body}</tbody></table>`
  );
}

// Money in that waits for a decision is shown beside the spending, not in it.
function moneyInLine(moneyIn) {
  if (Math.round(moneyIn * 100) <= 0) return "";
  return (
    `<div class="mt-3 flex items-baseline justify-between gap-3 border-t border-gray-200 pt-2 text-sm">` +
    `<a href="/transactions/unassigned" data-navigate="/transactions/unassigned" class="hover:underline">Uncategorized money in</a>` +
    `<span class="font-semibold tabular-nums text-green-700" data-figure="uncategorized-money-in">+${formatCurrency(moneyIn)}</span></div>`
  );
}

function netWorthRows({ assets, liabilities, net }) {
  const negative = Math.round(net * 100) < 0;
  return (
    dividedList(
      dataRow("Total Assets (Checking, Savings, Cash)", `<span class="font-semibold text-green-700" data-figure="assets">${formatCurrency(assets)}</span>`) +
        dataRow(
          "Total Liabilities (Cards, Loans)",
          `<span class="font-semibold text-red-600" data-figure="liabilities">${formatCurrency(liabilities)}</span>`,
        ),
    ) +
    `<div class="mt-3 flex items-center justify-between gap-4 rounded bg-black px-4 py-3 text-white">` +
    `<span class="font-bold">Net Worth</span>` +
    `<span class="text-lg font-bold tabular-nums ${negative ? "text-red-500" : "text-yellow-400"}" data-figure="net-worth">${formatCurrency(net)}</span>` +
    `</div>`
  );
}

function merchantRows(merchants) {
  if (!merchants.length) return inlineEmptyState("No merchant data yet.");
  const largest = merchants[0].value;
  const rows = merchants.map(({ label, value }, i) => {
    const percent = largest > 0 ? ((value / largest) * 100).toFixed(1) : "0";
    return (
      `<div class="py-2" data-merchant>` +
      `<div class="flex items-baseline justify-between gap-3 text-sm">` +
      `<span class="flex min-w-0 gap-2"><span class="w-5 shrink-0 text-right text-gray-500">${i + 1}</span>` +
      `<span class="truncate font-semibold" data-merchant-name>${escape(label)}</span></span>` +
      `<span class="shrink-0 font-semibold tabular-nums">${formatCurrency(value)}</span></div>` +
      `<div class="mt-1 pl-7">${progressBar(percent, "sk-fill-black", { height: 4, label: escape(label) })}</div>` +
      `</div>`
    );
  });
  return dividedList(rows.join(""));
}

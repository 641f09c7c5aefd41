// The summary tiles of a month, as cells for the kit's statGrid, and the
// budget page's row of them. The dashboard draws the same income and
// to-assign tiles.

import { escape, formatCurrency, statGrid, statLabel, statValue } from "../../../../slabkit/slabkit.js";
import { toAssignState } from "../../budget_figures.js";

const TO_ASSIGN_LOOKS = {
  settled: { bg: "bg-yellow-400", text: "", mark: " ✓" },
  over: { bg: "bg-red-600", text: "text-white", mark: "" },
  open: { bg: "", text: "", mark: "" },
};

/**
 * The budget page's three tiles for a budgetSummary, and below them the
 * month's totals (`totals`: figureTotals of its categories). The box carries
 * the month's income, assigned, carried and totals, so that an in-place
 * change of a planned amount can draw them again (summaryGrid) without
 * reading the store.
 */
export function summaryTiles(summary, totals) {
  return (
    `<div id="budget-summary" data-budget-category-target="summary" ` +
    `data-total-income="${escape(summary.totalIncome)}" data-total-assigned="${escape(summary.totalAssigned)}" ` +
    `data-to-assign-carried="${escape(summary.toAssignCarried ?? 0)}" ` +
    `data-total-spent="${escape(totals.spent)}" data-total-available="${escape(totals.available)}">` +
    `${summaryGrid(summary, totals)}</div>`
  );
}

export function summaryGrid({ totalIncome, toAssign, totalAssigned, toAssignCarried = 0 }, totals) {
  return (
    statGrid([incomeTile(totalIncome), toAssignTile(toAssign, toAssignCarried), assignedTile(totalAssigned)], { cols: 3, mb: "sm" }) +
    monthTotals(totalAssigned, totals)
  );
}

// The month's planned, spent and available, as the group cards' totals add up.
function monthTotals(planned, { spent, available }) {
  const figure = (label, amount, name, classes = "") =>
    `<span class="whitespace-nowrap">${label} <span class="font-bold tabular-nums text-black ${classes}" data-month-total="${name}">${formatCurrency(amount)}</span></span>`;
  return (
    `<p class="mb-4 flex flex-wrap gap-x-5 gap-y-1 text-sm text-gray-700" data-month-totals>` +
    `<span class="font-bold uppercase tracking-widest text-gray-600">This month</span>` +
    figure("Planned", planned, "planned") +
    figure("Spent", spent, "spent") +
    figure("Available", available, "available", Math.round(available * 100) < 0 ? "text-red-600" : "") +
    `</p>`
  );
}

/** The whole tile is the button that opens the month's income. */
export function incomeTile(totalIncome) {
  return {
    html:
      `<button type="button" id="income-modal-btn" class="group" aria-haspopup="dialog">` +
      statLabel("Income ↗", "group-hover:underline") +
      statValue(formatCurrency(totalIncome), "text-green-700") +
      `</button>`,
  };
}

/** The To Assign tile; `carried` (what the month before left unassigned, when that carries) is noted below the amount. */
export function toAssignTile(toAssign, carried = 0) {
  const look = TO_ASSIGN_LOOKS[toAssignState(toAssign)];
  const note =
    Math.round(carried * 100) !== 0
      ? `<div class="mt-1 text-xs ${look.text || "text-gray-700"}" data-figure="to-assign-carried">incl. ${escape(formatCurrency(carried))} carried in</div>`
      : "";
  return {
    html: statLabel("To Assign", look.text) + statValue(escape(formatCurrency(toAssign)) + look.mark, look.text) + note,
    bg: look.bg,
  };
}

export function assignedTile(totalAssigned) {
  return { html: statLabel("Assigned") + statValue(formatCurrency(totalAssigned)) };
}

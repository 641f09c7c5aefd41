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
 * The budget page's three tiles for a budgetSummary. The box carries the
 * month's income and assigned totals, so that an in-place change of a planned
 * amount can draw the tiles again (summaryGrid) without reading the store.
 */
export function summaryTiles(summary) {
  return (
    `<div id="budget-summary" data-budget-category-target="summary" ` +
    `data-total-income="${escape(summary.totalIncome)}" data-total-assigned="${escape(summary.totalAssigned)}">` +
    `${summaryGrid(summary)}</div>`
  );
}

export function summaryGrid({ totalIncome, toAssign, totalAssigned }) {
  return statGrid([incomeTile(totalIncome), toAssignTile(toAssign), assignedTile(totalAssigned)], { cols: 3 });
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

export function toAssignTile(toAssign) {
  const look = TO_ASSIGN_LOOKS[toAssignState(toAssign)];
  return {
    html: statLabel("To Assign", look.text) + statValue(escape(formatCurrency(toAssign)) + look.mark, look.text),
    bg: look.bg,
  };
}

export function assignedTile(totalAssigned) {
  return { html: statLabel("Assigned") + statValue(formatCurrency(totalAssigned)) };
}

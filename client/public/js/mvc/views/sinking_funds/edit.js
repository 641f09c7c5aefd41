// The page for changing a fund's name, icon, goal, target date and notes. The
// saved amount changes only through adding and using money on the list.

import { card, emptyState, escape, formActions, formatCurrency, formCard, pageHeader } from "../../../../slabkit/slabkit.js";
import { fundFields } from "./_fields.js";
import { isTied } from "./_progress.js";
import { cancelLink } from "./new.js";

/** `tieChoices` are the categories the fund can be tied to (SinkingFund.tieChoices). */
export function editFundPage(fund, tieChoices = []) {
  const title = `Edit: ${fund.emoji ? `${escape(fund.emoji)} ` : ""}${escape(fund.name)}`;
  const saved =
    `<p class="mb-4 text-sm text-gray-600">Saved so far: <span class="font-semibold tabular-nums">${formatCurrency(fund.current_amount)}</span>` +
    ` — change it with “+ Add” and “− Use” on the list${isTied(fund) ? "; spending in its tied category is added on the list" : ""}.</p>`;
  const form = `<form id="edit-fund-form" novalidate>${saved}${fundFields(fund, tieChoices)}${formActions("Save", { cancelHref: "/sinking_funds" })}</form>`;
  return pageHeader(title, cancelLink()) + formCard(form, { maxWidth: "lg" });
}

export function fundMissingPage() {
  return pageHeader("Edit Sinking Fund", cancelLink()) + card(emptyState("This fund no longer exists.", "🏦"));
}

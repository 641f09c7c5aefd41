// The page for a new sinking fund.

import { formActions, formCard, pageHeader } from "../../../../slabkit/slabkit.js";
import { fundFields } from "./_fields.js";

/** `tieChoices` are the categories the fund can be tied to (SinkingFund.tieChoices). */
export function newFundPage(tieChoices = []) {
  const form = `<form id="new-fund-form" novalidate>${fundFields({}, tieChoices)}${formActions("Create Fund", { cancelHref: "/sinking_funds" })}</form>`;
  return pageHeader("New Sinking Fund", cancelLink()) + formCard(form, { maxWidth: "lg" });
}

export function cancelLink() {
  return `<a href="/sinking_funds" data-navigate="/sinking_funds" class="btn-secondary">Cancel</a>`;
}

// The dialog that asks how much to take out of a fund: the web view's own
// prompt() answers nothing in the desktop shell.

import { escape, formatCurrency, formField, modal } from "../../../../slabkit/slabkit.js";
import { fundTotal, isTied } from "./_progress.js";

export function withdrawModal(fund) {
  const form =
    `<form id="withdraw-fund-form">` +
    formField(
      "Amount to withdraw:",
      `<input type="number" name="amount" step="0.01" min="0.01" placeholder="0.00" inputmode="decimal" class="input">`,
    ) +
    `<div class="sk-form-actions"><div class="sk-form-actions-main">` +
    `<button type="submit" class="btn-primary">Withdraw</button>` +
    `<button type="button" class="btn-secondary" data-close-modal>Cancel</button></div></div>` +
    `</form>`;
  const title = `− Use: ${fund.emoji ? `${escape(fund.emoji)} ` : ""}${escape(fund.name)}`;
  // Using money takes it from what was added by hand; the tied category's spending stays counted.
  const subtitle = isTied(fund)
    ? `Saved: ${formatCurrency(fundTotal(fund))} · ${formatCurrency(fund.current_amount)} added by hand`
    : `Saved: ${formatCurrency(fund.current_amount)}`;
  return modal(title, form, { size: "sm", subtitle });
}

// The edit dialog of a transaction row, and the note of a bank row whose
// fields the user changed by hand.

import { escape, formatCurrency, formatDate, formField, formInput, formSelect, currencyInput, modal } from "../../../../slabkit/slabkit.js";
import { entryCategoryField } from "./new_transaction.js";
import { splitLabel } from "./_category_label.js";
import { parseHandEdits } from "../../hand_edits.js";

/**
 * `transaction` is the stored row with `split_count`; `accounts` as
 * Account.all gives them; `choices` are the categories of the row's month
 * (as monthCategoryChoices gives them); `chosen` ({ group, name }) is the
 * row's category when it is of that month, else null.
 */
export function editTransactionModal({ transaction: t, accounts, choices, chosen }) {
  const amount = Math.abs(Number(t.amount));
  const moneyIn = Number(t.amount) < 0;
  const direction = (value, label, checked) =>
    `<label class="inline-flex items-center gap-2 whitespace-nowrap text-sm"><input type="radio" name="direction" value="${value}"${checked ? " checked" : ""}> ${label}</label>`;
  const accountOptions = accounts
    .map((account) => {
      const selected = Number(account.id) === Number(t.account_id) ? " selected" : "";
      return `<option value="${escape(account.id)}"${selected}>${escape(account.name)}</option>`;
    })
    .join("");
  // A row whose account is gone keeps it unless another is chosen.
  const known = accounts.some((account) => Number(account.id) === Number(t.account_id));
  const accountChoices = (known ? "" : `<option value="" selected>— Unchanged —</option>`) + accountOptions;
  const splitPath = `/transactions/${escape(t.id)}/splits/new`;
  const splitLink = (label) => `<a href="${splitPath}" data-navigate="${splitPath}" class="btn-small">${label}</a>`;
  // Only a row that counts by one category chooses it here: its category
  // follows the date's month, as on the Add form.
  const counted = !t.is_income && !t.untracked && !(t.split_count > 0);
  let category;
  if (t.split_count > 0) {
    category = `<div class="sk-field"><span class="label">Category</span><div class="flex items-center gap-3 text-sm">${escape(splitLabel(t.split_count))} ${splitLink("Edit split")}</div></div>`;
  } else if (!counted) {
    const mark = t.untracked ? "Transfer" : "Income";
    category = `<div class="sk-field"><span class="label">Category</span><p class="text-sm">${mark}: no category. Unmark it on its row to choose one.</p></div>`;
  } else {
    category = `<div data-transaction-entry-target="choices">${entryCategoryField(choices, chosen)}</div><p class="mb-4 text-sm">${splitLink("Split…")}</p>`;
  }
  const dateActions = counted
    ? ` data-transaction-entry-target="date" data-action="change->transaction-entry#showMonth input->transaction-entry#showMonth"`
    : "";
  const notes = `<textarea class="input" name="notes" rows="2" placeholder="Optional note…">${escape(t.notes ?? "")}</textarea>`;
  const bank = bankNote(t);
  const body = `
<form id="edit-transaction-form" data-transaction-id="${escape(t.id)}"${counted ? ` data-controller="transaction-entry"` : ""}>
  ${bank ? `<p class="mb-3 text-sm text-gray-600">${bank}</p>` : ""}
  ${formField("Description", formInput(`type="text" name="name" required value="${escape(t.name ?? "")}"`))}
  ${formField("Merchant", formInput(`type="text" name="merchant_name" value="${escape(t.merchant_name ?? "")}"`))}
  <div class="grid gap-x-4 sm:grid-cols-2">
    ${formField("Amount", currencyInput(`name="amount" required min="0" value="${escape(amount.toFixed(2))}"`))}
    <fieldset class="sk-field"><legend class="label">Direction</legend><div class="flex flex-wrap gap-x-4 py-1.5">${direction("out", "Money out", !moneyIn)}${direction("in", "Money in", moneyIn)}</div></fieldset>
    ${formField("Date", formInput(`type="date" name="date" required value="${escape(t.date)}"${dateActions}`))}
    ${formField("Account", formSelect(accountChoices, `name="account_id"`))}
  </div>
  ${category}
  ${formField("Notes", notes)}
  <p id="edit-tx-error" role="alert" class="mb-3 text-sm text-red-700"${counted ? ` data-transaction-entry-target="error"` : ""} hidden></p>
  <div class="flex flex-wrap items-center justify-end gap-2">
    <button type="button" class="btn-secondary mr-auto text-red-700" data-delete-transaction="${escape(t.id)}">Delete</button>
    <button type="button" class="btn-secondary" data-close-modal>Cancel</button>
    <button type="submit" id="edit-tx-submit" class="btn-primary">Save</button>
  </div>
</form>`;
  return modal("Edit Transaction", body, { size: "md" });
}

/**
 * Markup, escaped: where a bank row's hand-changed fields differ from the
 * bank's latest copy ("Bank: $12.30 · Corner Cafe"), or "" when they don't.
 */
export function bankNote(t) {
  const edits = parseHandEdits(t.hand_edits);
  const parts = [];
  if (Object.hasOwn(edits, "amount") && Number(edits.amount) !== Number(t.amount)) parts.push(formatCurrency(-Number(edits.amount)));
  if (Object.hasOwn(edits, "date") && edits.date !== t.date) parts.push(formatDate(String(edits.date ?? "")));
  for (const field of ["merchant_name", "name"]) {
    if (Object.hasOwn(edits, field) && (edits[field] ?? "") !== (t[field] ?? "")) parts.push(escape(edits[field] ?? "—"));
  }
  return parts.length ? `<span class="tx-bank-copy">Bank: ${parts.join(" · ")}</span>` : "";
}

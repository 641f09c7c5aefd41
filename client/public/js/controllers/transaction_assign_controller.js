import { Controller } from "@hotwired/stimulus";
import { Transaction } from "../mvc/models/transaction.js";
import { navigate } from "../router.js";
import { offerRuleAfterRedraw } from "../rule_offer.js";
import { confirmDialog } from "../confirm_dialog.js";
import { replaceSplitsWithCategory } from "../mvc/models/transaction_split_batch.js";
import { splitLabel } from "../mvc/views/transactions/_category_label.js";
import { newStep } from "../history/step.js";
import { updateTransactions } from "../mvc/models/transaction_edit.js";

const ROW_ACTIONS = Object.freeze({
  markIncome: { fields: { is_income: 1, budget_category_id: null }, label: (name) => `mark ${name} as income` },
  unmarkIncome: { fields: { is_income: 0 }, label: (name) => `unmark ${name} as income` },
  markTransfer: { fields: { untracked: 1, budget_category_id: null }, label: (name) => `mark ${name} as transfer` },
  unmarkTransfer: { fields: { untracked: 0 }, label: (name) => `unmark ${name} as transfer` },
});

// After a row's change the page is drawn again; the row now at the same place
// in the list takes the focus, so the user can go on down the queue by keyboard.
let focusAfterRedraw = null;

// The category choice and the income and transfer buttons of a list's rows.
// One controller serves the whole list: it takes its rows' events as they pass
// the list and finds the row of each control, so a long list connects nothing
// per row. A row shows its category on a button; the real select, with its
// month's options (a template of the page), takes the button's place when the
// pointer comes over the row, before any press, or when the button takes the
// focus, which then moves on to the select.
export default class extends Controller {
  // Lifecycle

  connect() {
    const wanted = focusAfterRedraw;
    focusAfterRedraw = null;
    if (!wanted || wanted.path !== currentPath()) return;
    const at = wanted.index - Number(this.element.dataset.rowsAbove ?? 0);
    const row = at >= 0 ? this.element.querySelectorAll(":scope > .tx-row")[at] : null;
    row?.querySelector(".tx-assign")?.querySelector("select, button")?.focus({ preventScroll: true });
  }

  // Actions

  /** On the way to a row (pointerover) or into its category button (focus, in capture). */
  openChoice(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (event.type === "focus") {
      if (target?.matches("button[data-category-choice]")) openSelect(target, { focus: true });
      return;
    }
    const row = target?.closest(".tx-row");
    const button = row && this.element.contains(row) ? row.querySelector("button[data-category-choice]") : null;
    if (button) openSelect(button, { focus: false });
  }

  assign(event) {
    const select = event.target;
    if (!select.matches?.("select[data-category-select]")) return;
    const value = select.value;
    if (select.dataset.splitCount) return this._replaceSplits(event, value);
    const category = select.selectedOptions[0]?.textContent ?? "a category";
    return this._save(event, { budget_category_id: value ? parseInt(value, 10) : null }, {
      offerRule: Boolean(value),
      label: (name) => (value ? `assign ${name} to ${category}` : `clear the category of ${name}`),
    });
  }

  /** A row's income and transfer buttons, named by their `data-row-action`. */
  press(event) {
    const button = event.target.closest("button[data-row-action]");
    const name = button && this.element.contains(button) ? button.dataset.rowAction : null;
    if (name === "markTransferPair") return this._markPair(event, Number(button.dataset.pairId));
    const action = name && Object.hasOwn(ROW_ACTIONS, name) ? ROW_ACTIONS[name] : null;
    if (action) return this._save(event, action.fields, { label: action.label });
  }

  // Internal

  // A split row counts by its parts; one category takes their place only
  // when the user says so, in one batch, so spending is never counted twice.
  async _replaceSplits(event, value) {
    const select = event.target;
    if (!value) return;
    const name = select.selectedOptions[0]?.textContent ?? "one category";
    const count = Number(select.dataset.splitCount);
    if (!(await confirmDialog(`Replace the ${count} split parts with ${name}?`))) {
      select.value = "";
      return;
    }
    const row = select.closest(".tx-row[data-transaction-id]");
    if (!row) return;
    const step = newStep(`replace the splits of ${rowName(row)} with ${name}`);
    await replaceSplitsWithCategory(Number(row.dataset.transactionId), parseInt(value, 10), step);
    this._redrawAt(row);
  }

  async _save(event, fields, { offerRule = false, label }) {
    const row = event.target.closest(".tx-row[data-transaction-id]");
    if (!row) return;
    const step = newStep(label(rowName(row)));
    const saved = await Transaction.update(Number(row.dataset.transactionId), fields, { step });
    const { drawn, path, index } = this._redrawAt(row);
    if (offerRule && saved) await offerRuleAfterRedraw(drawn, { transaction: saved, path, index });
  }

  // Both sides of a transfer in one batch and one undo step.
  async _markPair(event, pairId) {
    const row = event.target.closest(".tx-row[data-transaction-id]");
    if (!row || !Number.isInteger(pairId)) return;
    const step = newStep(`mark ${rowName(row)} and its other side as transfer`);
    const fields = ROW_ACTIONS.markTransfer.fields;
    await updateTransactions([{ id: Number(row.dataset.transactionId), fields }, { id: pairId, fields }], step);
    this._redrawAt(row);
  }

  // The page is drawn again with the focus kept at the row's place.
  _redrawAt(row) {
    const path = currentPath();
    const index = rowIndex(row);
    focusAfterRedraw = index >= 0 ? { path, index } : null;
    return { drawn: navigate(path), path, index };
  }
}

// The select of a category button: its month's choices with the current one
// selected, in the button's look and place.
function openSelect(button, { focus }) {
  const { month = "", categoryId = "" } = button.dataset;
  const template = document.querySelector(`template[data-category-choices="${CSS.escape(month)}"]`);
  if (!template) return;
  const select = document.createElement("select");
  select.className = button.className.replace("sk-choice", "sk-select");
  select.setAttribute("aria-label", "Category");
  select.dataset.categorySelect = "";
  select.dataset.month = month;
  select.append(template.content.cloneNode(true));
  if (button.dataset.splitCount) {
    select.dataset.splitCount = button.dataset.splitCount;
    select.options[0].textContent = splitLabel(button.dataset.splitCount);
  }
  // A category of another month stays offered as it is, after "— Unassigned —".
  if (button.dataset.foreignLabel) select.options[0].after(new Option(button.dataset.foreignLabel, categoryId));
  for (const option of select.options) option.defaultSelected = categoryId !== "" && option.value === categoryId;
  select.value = categoryId;
  button.replaceWith(select);
  if (focus) select.focus({ preventScroll: true });
}

// The row's transaction as its heading names it.
function rowName(row) {
  return row.getAttribute("aria-label") || "a transaction";
}

function currentPath() {
  return location.pathname + location.search;
}

// The row's place in the whole list, rows a long list took out above it
// included; counted over rows only, as the redrawn list is searched.
function rowIndex(row) {
  const list = row.parentElement;
  if (!list) return -1;
  const rows = list.querySelectorAll(":scope > .tx-row");
  return Number(list.dataset.rowsAbove ?? 0) + Array.prototype.indexOf.call(rows, row);
}

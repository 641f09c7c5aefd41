import { Controller } from "@hotwired/stimulus";
import { Transaction } from "../mvc/models/transaction.js";
import { navigate } from "../router.js";
import { offerRuleAfterRedraw } from "../rule_offer.js";

// After a row's change the page is drawn again; the row now at the same place
// in the list takes the focus, so the user can go on down the queue by keyboard.
let focusAfterRedraw = null;

// The category select and the income and transfer buttons of a list row.
// The select is drawn with its current choice only and takes in its month's
// options (a template of the page) when it is first focused; a press focuses
// it before its popup opens, so the popup shows them all.
export default class extends Controller {
  static targets = ["select"];
  static values = { id: Number };

  // Lifecycle

  connect() {
    if (!focusAfterRedraw || focusAfterRedraw.path !== currentPath()) return;
    const row = this.element.closest(".tx-row");
    if (row && rowIndex(row) === focusAfterRedraw.index) {
      this.element.querySelector("select, button")?.focus({ preventScroll: true });
      focusAfterRedraw = null;
    }
    // Rows of one redraw connect together; a focus nobody took expires with them.
    setTimeout(() => (focusAfterRedraw = null), 0);
  }

  // Actions

  showChoices() {
    if (!this.hasSelectTarget) return;
    const select = this.selectTarget;
    if (select.dataset.choicesShown) return;
    const month = select.dataset.month ?? "";
    const template = document.querySelector(`template[data-category-choices="${CSS.escape(month)}"]`);
    if (!template) return;
    const current = select.value;
    select.replaceChildren(template.content.cloneNode(true));
    for (const option of select.options) option.defaultSelected = option.value === current && current !== "";
    select.value = current;
    select.dataset.choicesShown = "1";
  }

  assign(event) {
    const value = event.target.value;
    return this._save({ budget_category_id: value ? parseInt(value, 10) : null }, { offerRule: Boolean(value) });
  }

  markIncome() {
    return this._save({ is_income: 1, budget_category_id: null });
  }

  unmarkIncome() {
    return this._save({ is_income: 0 });
  }

  markTransfer() {
    return this._save({ untracked: 1, budget_category_id: null });
  }

  unmarkTransfer() {
    return this._save({ untracked: 0 });
  }

  // Internal

  async _save(fields, { offerRule = false } = {}) {
    const saved = await Transaction.update(this.idValue, fields);
    const row = this.element.closest(".tx-row");
    const path = currentPath();
    const index = row ? rowIndex(row) : -1;
    focusAfterRedraw = row ? { path, index } : null;
    const drawn = navigate(path);
    if (offerRule && saved) await offerRuleAfterRedraw(drawn, { transaction: saved, path, index });
  }
}

function currentPath() {
  return location.pathname + location.search;
}

// The row's place in the whole list, rows a long list took out above it included.
function rowIndex(row) {
  const list = row.parentElement;
  if (!list) return -1;
  return Number(list.dataset.rowsAbove ?? 0) + Array.prototype.indexOf.call(list.children, row);
}

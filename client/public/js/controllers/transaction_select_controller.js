import { Controller } from "@hotwired/stimulus";
import { deleteTransactions, updateTransactions } from "../mvc/models/transaction_edit.js";
import { noticeForNextList } from "../mvc/list_notice.js";
import { navigate } from "../router.js";
import { newStep } from "../history/step.js";
import { mayChangeReconciled } from "../reconciled_guard.js";
import { monthLabel } from "../../slabkit/slabkit.js";

const MARKS = Object.freeze({
  markIncome: { is_income: 1, budget_category_id: null },
  markTransfer: { untracked: 1, budget_category_id: null },
});

const count = (n) => `${n} ${n === 1 ? "transaction" : "transactions"}`;

// Rows of a list chosen together, and what is done to them at once. A row's
// checkbox selects it; Shift with a click or Space takes in the rows from the
// last one picked; Ctrl with a click on the row toggles it; Space toggles the
// focused row; the arrows move between rows; Escape clears. The selection is
// kept by id, so rows a long list draws again come back checked.
export default class extends Controller {
  static targets = ["bar", "count", "category", "list", "error"];

  // Lifecycle

  connect() {
    this.selected = new Set();
    this.anchor = null;
    this.observer = new MutationObserver(() => this._showChecks());
    this.observer.observe(this.listTarget, { childList: true });
  }

  disconnect() {
    this.observer.disconnect();
  }

  // Actions

  pick(event) {
    const target = event.target instanceof Element ? event.target : null;
    const box = target?.closest("input[data-select-transaction]");
    if (box) {
      this._choose(box, { range: event.shiftKey, on: box.checked });
      return;
    }
    const row = target?.closest(".tx-row[data-transaction-id]");
    if (!row || !this.listTarget.contains(row) || target.closest("button, a, select, input, label")) return;
    if (event.ctrlKey || event.metaKey || event.shiftKey) {
      const rowBox = boxOf(row);
      if (rowBox) this._choose(rowBox, { range: event.shiftKey, on: event.shiftKey || !this.selected.has(rowBox.dataset.selectTransaction) });
    }
  }

  key(event) {
    if (event.key === "Escape" && this.selected.size > 0 && !document.querySelector('#modal [role="dialog"]')) {
      event.preventDefault();
      this.clear();
      return;
    }
    const row = event.target instanceof Element && event.target.matches(".tx-row[data-transaction-id]") ? event.target : null;
    if (!row) return;
    if (event.key === " ") {
      event.preventDefault();
      const box = boxOf(row);
      if (box) this._choose(box, { range: event.shiftKey, on: event.shiftKey || !this.selected.has(box.dataset.selectTransaction) });
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      const next = event.key === "ArrowDown" ? row.nextElementSibling : row.previousElementSibling;
      if (next?.matches(".tx-row")) {
        event.preventDefault();
        next.focus();
      }
    }
  }

  selectAll() {
    for (const box of this._boxes()) this.selected.add(box.dataset.selectTransaction);
    this._showChecks();
  }

  clear() {
    this.selected.clear();
    this.anchor = null;
    this._showChecks();
  }

  // The category chosen by name becomes, for each row, its own month's
  // category of that name; a month without one stops the whole batch.
  async assign() {
    const name = this.categoryTarget.selectedOptions[0]?.value ?? "";
    if (!name) return this._error("Choose a category first.");
    const rows = this._selectedBoxes().filter((box) => !("split" in box.dataset));
    const changes = [];
    const lacking = new Set();
    for (const box of rows) {
      const id = categoryNamed(box.dataset.month, name);
      if (id === null) lacking.add(box.dataset.month);
      else changes.push({ id: Number(box.dataset.selectTransaction), fields: { budget_category_id: id } });
    }
    if (lacking.size > 0) return this._error(`No “${name}” in ${[...lacking].map(monthLabel).join(" or ")}; nothing changed.`);
    const splits = this.selected.size - rows.length;
    await updateTransactions(changes, newStep(`assign ${count(changes.length)} to ${name}`));
    this._done(`Assigned ${count(changes.length)} to ${name}${splits ? `; ${count(splits)} kept their split` : ""}`);
  }

  markIncome() {
    return this._mark("markIncome", "as income");
  }

  markTransfer() {
    return this._mark("markTransfer", "as transfers");
  }

  async delete() {
    const ids = [...this.selected].map(Number);
    if (!(await mayChangeReconciled(ids))) return;
    const deleted = await deleteTransactions(ids, newStep(`delete ${count(ids.length)}`));
    this._done(`Deleted ${count(deleted)}`);
  }

  // Internal

  async _mark(name, label) {
    const ids = [...this.selected].map(Number);
    await updateTransactions(
      ids.map((id) => ({ id, fields: MARKS[name] })),
      newStep(`mark ${count(ids.length)} ${label}`),
    );
    this._done(`Marked ${count(ids.length)} ${label}`);
  }

  _done(text) {
    noticeForNextList(text);
    navigate(location.pathname + location.search);
  }

  _choose(box, { range, on }) {
    const id = box.dataset.selectTransaction;
    const boxes = this._boxes();
    const ids = range && this.anchor !== null ? spanOf(boxes, this.anchor, id) : [id];
    for (const each of ids) {
      if (on) this.selected.add(each);
      else this.selected.delete(each);
    }
    this.anchor = id;
    this._showChecks();
  }

  _boxes() {
    return [...this.listTarget.querySelectorAll("input[data-select-transaction]")];
  }

  _selectedBoxes() {
    return this._boxes().filter((box) => this.selected.has(box.dataset.selectTransaction));
  }

  _showChecks() {
    for (const box of this._boxes()) {
      const on = this.selected.has(box.dataset.selectTransaction);
      box.checked = on;
      // A mark at the edge, not a background, keeps the row's text as legible as before.
      box.closest(".tx-row")?.classList.toggle("shadow-[inset_4px_0_0_#2563eb]", on);
    }
    const n = this.selected.size;
    this.barTarget.classList.toggle("hidden", n === 0);
    this.barTarget.classList.toggle("flex", n > 0);
    this.countTarget.textContent = `${n} selected`;
    this.errorTarget.textContent = "";
    if (n > 0) this._offerCategories();
  }

  // The names of the categories of the selected rows' months.
  _offerCategories() {
    const months = new Set(this._selectedBoxes().map((box) => box.dataset.month));
    const names = new Set();
    for (const month of months) {
      const template = document.querySelector(`template[data-category-choices="${CSS.escape(month)}"]`);
      for (const option of template?.content.querySelectorAll("option[value]:not([value=''])") ?? []) names.add(option.textContent);
    }
    const current = this.categoryTarget.value;
    this.categoryTarget.replaceChildren(new Option("— Category —", ""), ...[...names].sort().map((name) => new Option(name, name)));
    this.categoryTarget.value = names.has(current) ? current : "";
  }

  _error(text) {
    this.errorTarget.textContent = text;
  }
}

function boxOf(row) {
  return row.querySelector("input[data-select-transaction]");
}

// The ids from one box to another, both included, in list order.
function spanOf(boxes, fromId, toId) {
  const ids = boxes.map((box) => box.dataset.selectTransaction);
  const from = ids.indexOf(fromId);
  const to = ids.indexOf(toId);
  if (from < 0 || to < 0) return [toId];
  return ids.slice(Math.min(from, to), Math.max(from, to) + 1);
}

// The id of the month's category of that name, from the page's choices; null when it has none.
function categoryNamed(month, name) {
  const template = document.querySelector(`template[data-category-choices="${CSS.escape(month)}"]`);
  const option = [...(template?.content.querySelectorAll("option") ?? [])].find((o) => o.value && o.textContent === name);
  return option ? Number(option.value) : null;
}

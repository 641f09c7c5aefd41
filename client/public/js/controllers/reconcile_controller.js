import { Controller } from "@hotwired/stimulus";
import { Account, Reconciliation } from "../mvc/models/index.js";
import { adjustmentAmount, parseAmount, reconcileFigures, startingBalance } from "../mvc/reconcile_figures.js";
import { forgetStatement, keepStatement, noticeAfterFinish } from "../mvc/reconcile_statement.js";
import { adjustLabel, hint, shownAmount } from "../mvc/views/reconciliations/show.js";
import { formatCurrency, formatDate } from "../../slabkit/slabkit.js";
import { isDebt } from "../mvc/account_figures.js";
import { counted, newStep } from "../history/step.js";
import { navigate } from "../router.js";

// The reconcile view's behaviour: the figures follow every tick and every
// key typed in the statement balance; a tick is stored at once, so the work
// survives leaving the view; finishing checks the store's rows again before
// it writes, so a page drawn before another change cannot finish on stale figures.
export default class extends Controller {
  static targets = ["balance"];
  static values = { accountId: Number, start: Number, owed: Boolean, name: String };

  // Lifecycle

  connect() {
    this.busy = false;
  }

  // Actions

  keep(event) {
    event.preventDefault();
  }

  typeBalance() {
    this._keepStatement();
    this._showFigures();
  }

  changeDate() {
    if (!this._statementDate()) return;
    this._keepStatement();
    navigate(location.pathname + location.search);
  }

  async tick(event) {
    const box = event.target;
    const id = Number(box.dataset.reconcileRow);
    this._showFigures();
    const title = box.closest("li")?.querySelector(".truncate")?.textContent || "a transaction";
    const step = newStep(`${box.checked ? "tick" : "untick"} ${title} in the reconciliation`);
    try {
      await Reconciliation.setCleared(id, box.checked, step);
    } catch (error) {
      box.checked = !box.checked;
      this._showFigures();
      this._error(`Could not keep the tick: ${error?.message ?? error}`);
    }
  }

  finish() {
    return this._finish({ adjust: false });
  }

  adjust() {
    return this._finish({ adjust: true });
  }

  // Internal

  _figures() {
    const rows = [...this.element.querySelectorAll("input[data-reconcile-row]")].map((box) => ({ box, cleared: box.checked }));
    let cleared = this.startValue;
    for (const { box, cleared: ticked } of rows) if (ticked) cleared += Number(box.dataset.change);
    const statement = parseAmount(this.balanceTarget.value);
    return { cleared, statement, difference: statement === null ? null : statement - cleared };
  }

  _showFigures() {
    const { cleared, statement, difference } = this._figures();
    const set = (id, text) => {
      const element = document.getElementById(id);
      if (element) element.textContent = text;
    };
    set("reconcile-cleared", shownAmount(cleared, this.owedValue));
    set("reconcile-statement", statement === null ? "—" : shownAmount(statement, this.owedValue));
    set("reconcile-difference", difference === null ? "—" : formatCurrency(difference / 100));
    set("reconcile-hint", hint(difference));
    const finish = document.getElementById("reconcile-finish");
    if (finish) finish.disabled = difference !== 0 || this.busy;
    const adjust = document.getElementById("reconcile-adjust");
    if (adjust) {
      adjust.hidden = difference === null || difference === 0;
      // The button's own display would show a hidden button as an empty box.
      adjust.classList.toggle("hidden", adjust.hidden);
      adjust.textContent = adjust.hidden ? "" : adjustLabel(difference);
      adjust.disabled = this.busy;
    }
    this._error("");
  }

  _statementDate() {
    const value = document.getElementById("reconcile-date")?.value ?? "";
    return /^\d{4}-\d{2}-\d{2}$/.test(value) ? value : null;
  }

  _keepStatement() {
    const date = this._statementDate();
    if (date) keepStatement(this.accountIdValue, { date, balance: this.balanceTarget.value });
  }

  async _finish({ adjust }) {
    if (this.busy) return;
    const shown = this._figures();
    const date = this._statementDate();
    if (shown.statement === null || !date) return this._error("Enter the statement's date and ending balance.");
    if (!adjust && shown.difference !== 0) return;
    this.busy = true;
    try {
      // The store's rows, not the page's: another window or an undo may have moved them.
      const accountId = this.accountIdValue;
      const account = await Account.withBalance(accountId);
      const [rows, total] = await Promise.all([Reconciliation.rows(accountId, date), Reconciliation.unreconciledTotal(accountId)]);
      const owed = isDebt(account?.account_type);
      const start = account ? startingBalance(account, total) : null;
      const { difference } = reconcileFigures({ start, rows, statement: shown.statement, owed });
      if (!account || start !== this.startValue || difference !== shown.difference) {
        noticeAfterFinish("The transactions changed meanwhile: the view shows them as they now stand.");
        navigate(location.pathname + location.search);
        return;
      }
      const ids = rows.filter((row) => row.cleared).map((row) => row.id);
      const adjustment = adjust && difference !== 0 ? adjustmentAmount(difference, owed) : null;
      const name = this.nameValue || "an account";
      await Reconciliation.finish(
        { accountId, ids, balance: shown.statement / 100, date, adjustment },
        newStep(`reconcile ${name} to ${formatDate(date)}`),
      );
      forgetStatement(accountId);
      const booked = adjustment === null ? "" : `, adjustment of ${formatCurrency(difference / 100)} booked`;
      noticeAfterFinish(
        `Reconciled ${name} to ${shownAmount(shown.statement, owed)} on ${formatDate(date)}: ${counted(ids.length, "transaction")}${booked}.`,
      );
      navigate(location.pathname + location.search);
    } catch (error) {
      this._error(`Could not finish: ${error?.message ?? error}`);
    } finally {
      this.busy = false;
    }
  }

  _error(text) {
    const error = document.getElementById("reconcile-error");
    if (error) error.textContent = text;
  }
}

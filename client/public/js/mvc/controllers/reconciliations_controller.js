// The reconcile view of an account: its rows checked against a statement.

import { ApplicationController } from "./application_controller.js";
import { Account, Reconciliation } from "../models/index.js";
import { isDebt } from "../account_figures.js";
import { startingBalance } from "../reconcile_figures.js";
import { readStatement, takeFinishNotice } from "../reconcile_statement.js";
import { reconcileView } from "../views/reconciliations/show.js";
import { notFoundHtml } from "../../routes.js";

export class ReconciliationsController extends ApplicationController {
  async show({ id }) {
    const accountId = Number(id);
    const account = await Account.withBalance(accountId);
    if (!account) {
      this.render(notFoundHtml(location.pathname));
      return;
    }
    const statement = readStatement(accountId);
    const [rows, unreconciledTotal] = await Promise.all([
      Reconciliation.rows(accountId, statement.date),
      Reconciliation.unreconciledTotal(accountId),
    ]);
    const owed = isDebt(account.account_type);
    const start = startingBalance(account, unreconciledTotal);
    this.render(reconcileView({ account, owed, start, rows, statement, notice: takeFinishNotice() }));
  }
}

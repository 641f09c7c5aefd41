// The running balance of one account's list: the balance after each row,
// newest first. The newest row's is the balance the accounts page shows, and
// each older row's is the one after it less what that row did, so a page
// carries on from the page before it without reading the account's history.

import { shownChange } from "./reconcile_figures.js";

export class RunningBalance {
  /** `balance` in cents after the first row to come, in the account's shown sense (`owed` for a card or loan). */
  constructor(balance, owed) {
    this.after = balance;
    this.owed = owed;
  }

  /** Gives each of `rows` (the next rows in list order) `running_balance` in dollars; answers the rows. */
  mark(rows) {
    for (const row of rows) {
      row.running_balance = this.after / 100;
      row.running_balance_owed = this.owed;
      this.after -= shownChange(row.amount, this.owed);
    }
    return rows;
  }
}

// How much the whole store holds, as the data page reports it after an import.

import { dbExec } from "../../db.js";

export class StoreContents {
  /** { transactions, months, budgets }: live transactions, the months they fall in, and the months with a budget. */
  static async summary() {
    const [row] = await dbExec(
      `SELECT COUNT(*) AS transactions, COUNT(DISTINCT substr(date, 1, 7)) AS months,
         (SELECT COUNT(*) FROM budgets) AS budgets
       FROM transactions WHERE deleted_at IS NULL`,
    );
    return { transactions: Number(row?.transactions ?? 0), months: Number(row?.months ?? 0), budgets: Number(row?.budgets ?? 0) };
  }
}

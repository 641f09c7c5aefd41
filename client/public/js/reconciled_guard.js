// A reconciled row agrees with a bank statement; changing it breaks that
// agreement, so every page asks first.

import { confirmDialog } from "./confirm_dialog.js";
import { Reconciliation } from "./mvc/models/reconciliation.js";

export const RECONCILED_QUESTION = "This transaction is reconciled. Change it anyway?";

/** True when none of the rows `ids` is reconciled, or the user says to go on. */
export async function mayChangeReconciled(ids) {
  const count = await Reconciliation.countReconciled(ids);
  if (count === 0) return true;
  const question =
    ids.length === 1 ? RECONCILED_QUESTION : `${count} of these transactions are reconciled. Change them anyway?`;
  return confirmDialog(question);
}

// Placing the "Always use …" offer after a row's category was chosen. The
// list is drawn again after every change, so the offer waits for that
// drawing and then goes into the row; in the queue the row has left, and the
// offer takes its place in the list.

import { MerchantRule } from "./mvc/models/merchant_rule.js";
import { ruleOffer } from "./mvc/views/merchant_rules/offer.js";

/**
 * Offers a rule for `transaction` (as stored, with its new category) once
 * `drawn` has resolved, if the page at `path` still shows the list. `index`
 * is the row's place in the whole list before the change.
 */
export async function offerRuleAfterRedraw(drawn, { transaction, path, index }) {
  const [offer] = await Promise.all([MerchantRule.offerFor(transaction), drawn]);
  const list = document.getElementById("transactions-list");
  if (!offer || !list || location.pathname + location.search !== path) return;
  const html = ruleOffer(offer);
  const row = list.querySelector(`.tx-row[data-transaction-id="${CSS.escape(String(transaction.id))}"]`);
  if (row) {
    row.insertAdjacentHTML("beforeend", html);
    return;
  }
  const at = index - Number(list.dataset.rowsAbove ?? 0);
  const next = at >= 0 ? list.querySelectorAll(":scope > .tx-row")[at] : null;
  if (next) next.insertAdjacentHTML("beforebegin", wrapped(html));
  else list.insertAdjacentHTML("beforeend", wrapped(html));
}

// Outside a row the offer needs the row's own spacing.
function wrapped(html) {
  return `<div class="tx-offer-row px-3 py-3">${html}</div>`;
}

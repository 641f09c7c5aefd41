// Bringing bank transactions up to date through the backend: the sync of one
// connection page by page from its stored cursor, and the fetch of a date
// range. Every call and write runs after the one before it.

import { MerchantRule, PlaidItem } from "./mvc/models/index.js";
import { monthOf } from "./mvc/rule_book.js";
import { accountIdsByPlaidId, storeSyncPage } from "./mvc/models/bank_sync_batch.js";

/** The local fields of a backend transaction record for the account `accountId`. */
export function bankTransactionAttrs(record, accountId) {
  return {
    account_id: accountId,
    amount: record.amount,
    date: record.date,
    name: record.name,
    merchant_name: record.merchant_name || null,
    pending: record.pending === true ? 1 : 0,
    plaid_category: categoryText(record.category),
  };
}

/**
 * Syncs the connection `externalId` from its stored cursor until the backend
 * has no more changes. Each page is stored with its cursor before the next
 * is asked for, so a failure keeps the pages stored and the next sync resumes
 * after them. `onMorePages` runs before each page after the first; `tally`
 * (a SyncTally) counts each stored page and each charged call, those before
 * a failure included. Every page joins the undo step `step`, when given.
 */
export async function syncConnection(client, externalId, { onMorePages, tally, step = null } = {}) {
  const item = await PlaidItem.findByExternalId(externalId);
  const rules = await MerchantRule.book();
  let cursor = item?.cursor || null;
  for (;;) {
    const page = await client.invoke(
      "sync_transactions",
      cursor ? { external_id: externalId, cursor } : { external_id: externalId },
    );
    tally?.charge(page);
    const accountsAnswer = await client.invoke("get_accounts", { external_id: externalId });
    tally?.charge(accountsAnswer);
    const { accounts = [] } = accountsAnswer;
    const accountIds = await accountIdsByPlaidId();
    const transactions = localTransactions([...(page.added ?? []), ...(page.modified ?? [])], accountIds);
    await learnMonthsOf(rules, transactions);
    const stored = await storeSyncPage({
      transactions,
      rules,
      removedIds: (page.removed ?? []).map((removed) => removed.plaid_transaction_id),
      itemId: item?.id ?? null,
      cursor: page.next_cursor || null,
      balances: accounts.map((account) => ({
        plaidAccountId: account.plaid_account_id,
        current: account.current_balance,
        available: account.available_balance,
      })),
      step,
    });
    tally?.count(stored);
    if (page.has_more !== true) return;
    // Going on without a new position would fetch the same pages for ever.
    if (!page.next_cursor) throw new Error("the backend has more changes but gave no cursor to fetch them from");
    cursor = page.next_cursor;
    onMorePages?.();
  }
}

/**
 * Stores every transaction of the connection `externalId` dated from
 * `startDate` through `endDate`, page by page. Cursors, balances and
 * removals are left alone. `onProgress(nextOffset, total)` runs before each
 * page after the first; `tally` (a SyncTally) adds up what each call charged.
 * Every page joins the undo step `step`, when given.
 */
export async function fetchConnectionRange(
  client,
  externalId,
  startDate,
  endDate,
  { onProgress, tally, step = null } = {},
) {
  const rules = await MerchantRule.book();
  let offset = 0;
  for (;;) {
    const page = await client.invoke("get_transactions", {
      external_id: externalId,
      start_date: startDate,
      end_date: endDate,
      offset,
    });
    tally?.charge(page);
    const accountIds = await accountIdsByPlaidId();
    const transactions = localTransactions(page.transactions ?? [], accountIds);
    await learnMonthsOf(rules, transactions);
    await storeSyncPage({ transactions, rules, step });
    if (page.has_more !== true) return;
    if (!(Number.isInteger(page.next_offset) && page.next_offset > offset)) {
      throw new Error("the backend has more transactions but gave no offset past this page");
    }
    offset = page.next_offset;
    onProgress?.(offset, page.total_transactions);
  }
}

// Internal

// Records of accounts the app does not have are skipped.
function localTransactions(records, accountIds) {
  return records.flatMap((record) => {
    const accountId = accountIds.get(record.plaid_account_id);
    if (accountId === undefined) return [];
    return [{ plaidTransactionId: record.plaid_transaction_id, attrs: bankTransactionAttrs(record, accountId) }];
  });
}

// Rules are read once per sync; each page adds the categories of months not seen yet.
function learnMonthsOf(rules, transactions) {
  return MerchantRule.learnMonths(rules, transactions.map(({ attrs }) => monthOf(attrs)));
}

function categoryText(category) {
  if (Array.isArray(category)) return category.join(", ");
  if (typeof category === "string" && category !== "") return category;
  return null;
}

// Storing the result of a bank link: the connection as an item, each of its
// accounts matched to the local account it already is, when there is one.

import { Account, PlaidItem } from "./mvc/models/index.js";

/**
 * Upserts the item of `external_id` and its `accounts` (as `get_accounts`
 * returns them) and returns the item record. Storing the same result twice
 * leaves the same records. Rejects with SQLite's message; what was stored
 * before the failure stays.
 */
export async function storePlaidConnection({ external_id: externalId, institution_name: institutionName, accounts }) {
  const item = await PlaidItem.upsertByExternalId(externalId, {
    institution_name: institutionName || "Unknown",
    user_id: 1,
  });
  for (const account of accounts ?? []) {
    const values = {
      plaid_item_id: item.id,
      plaid_account_id: account.plaid_account_id,
      name: account.name,
      official_name: account.official_name,
      account_type: account.account_type,
      subtype: account.subtype,
      current_balance: account.current_balance,
      available_balance: account.available_balance,
      mask: account.mask,
    };
    // A bank connected again may hand out new account ids; the natural key
    // (institution as received, mask, type, subtype) finds the account it was.
    const existing =
      (await Account.findByPlaidAccountId(account.plaid_account_id)) ??
      (await Account.findByNaturalKey(
        institutionName ?? null,
        account.mask ?? null,
        account.account_type ?? null,
        account.subtype ?? null,
      ));
    if (existing) await Account.update(existing.id, values);
    else await Account.create(values);
  }
  return item;
}

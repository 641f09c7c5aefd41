// The accounts page: every connected institution with its accounts and balances.

import {
  card,
  cardWithHeader,
  dataRow,
  dividedList,
  emptyState,
  escape,
  formatCurrency,
  inlineEmptyState,
  pageHeader,
} from "../../../../slabkit/slabkit.js";
import { accountBalance } from "./_balance.js";
import { forecastCard } from "../forecast/forecast_card.js";

const IMPORT = `<a href="/imports/new" data-navigate="/imports/new" class="btn-secondary whitespace-nowrap">Import</a>`;
const CONNECT = `<a href="/banks/link" data-navigate="/banks/link" class="btn-primary whitespace-nowrap">Connect a Bank</a>`;

/**
 * `items` in institution order; `accountsByItem` maps an item id to its
 * accounts in name order, as `Account.withBalances` reads them; `syncItems`
 * are the items the backend knows; `forecasts` as accountForecasts answers them.
 */
export function accountsPage({ items, accountsByItem, syncItems, forecasts = [] }) {
  const sync = syncItems.length ? syncControl(syncItems) : "";
  const body = items.length
    ? `<div class="space-y-4">${items.map((item) => itemCard(item, accountsByItem.get(item.id) ?? [])).join("")}</div>`
    : card(emptyState("No banks connected yet", "🏦") + `<div class="mt-2 text-center">${CONNECT}</div>`);
  // Only accounts with schedules have a forecast; without any the card stays away.
  const forecast = forecasts.length ? `<div class="mt-4">${forecastCard(forecasts)}</div>` : "";
  return `<div id="accounts-page">${pageHeader("Connected Accounts", sync + IMPORT + CONNECT)}${body}${forecast}</div>`;
}

// Internal

// The sync behaviour binds to this block; "Sync All" comes first because a
// sync shows its progress in the block's first button.
function syncControl(items) {
  const json = JSON.stringify(items.map(({ proxy_external_id, cursor }) => ({ proxy_external_id, cursor })));
  return (
    `<div data-controller="plaid-sync" data-plaid-sync-items-value="${escape(json)}" class="flex flex-wrap gap-2" aria-live="polite">` +
    `<button type="button" class="btn-secondary whitespace-nowrap" data-action="click->plaid-sync#sync">Sync All</button>` +
    `<button type="button" class="btn-secondary whitespace-nowrap" data-action="click->plaid-sync#openSyncFromDate">Sync from Date</button>` +
    `</div>`
  );
}

function itemCard(item, accounts) {
  const name = item.institution_name ?? "";
  const disconnect =
    `<button type="button" class="btn-danger" data-disconnect-item data-item-id="${escape(item.id)}" ` +
    `data-institution-name="${escape(name)}">Disconnect</button>`;
  const body = accounts.length ? dividedList(accounts.map(accountRow).join("")) : inlineEmptyState("No accounts.");
  return `<div id="plaid_item_${escape(item.id)}">${cardWithHeader(escape(name), body, disconnect)}</div>`;
}

function accountRow(account) {
  const kind = `${escape(account.account_type ?? "")} · ${escape(account.subtype ?? "")}`;
  const left =
    `<div class="font-semibold uppercase">${escape(account.name ?? "")}</div>` +
    `<div class="text-xs text-gray-500">${kind}</div>`;
  // A statement's available balance goes stale once later rows move the
  // balance, so only the bank's own is shown.
  const available = account.available_balance;
  const availableLine =
    !account.own_balance && available !== null && available !== undefined && available !== account.current_balance
      ? `<div class="text-xs text-gray-500">${formatCurrency(available)} available</div>`
      : "";
  const right = `<div>${accountBalance(account)}</div>${availableLine}`;
  // Beside the row rather than in it: the row itself reads as the account's figures.
  const reconcile = `/accounts/${escape(account.id)}/reconcile`;
  return (
    `<div class="flex items-center gap-3"><div class="min-w-0 flex-1" data-account-id="${escape(account.id)}">${dataRow(left, right)}</div>` +
    `<a href="${reconcile}" data-navigate="${reconcile}" class="btn-small whitespace-nowrap" data-reconcile-account="${escape(account.id)}" ` +
    `aria-label="Reconcile ${escape(account.name ?? "")}">Reconcile</a></div>`
  );
}

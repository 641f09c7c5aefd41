// The billing page: balance and top-up, call totals, and the recent paid calls.
// The page is drawn once with placeholders; the "billing" behaviour that wraps
// it fills in what the backend answers.

import {
  cardWithHeader,
  currencyInput,
  dataTable,
  escape,
  pageHeader,
  statGrid,
  statLabel,
  statValue,
  tableHeader,
} from "../../../../slabkit/slabkit.js";
import { usageMoney, usageTime } from "../../billing_figures.js";
import { usageName } from "../../usage_names.js";

const HEADINGS = ["Capability", "Provider Fee", "Service Fee", "Total", "Status", "Date"];

export function billingPage() {
  const refresh =
    `<div class="flex flex-wrap gap-2">` +
    `<button type="button" class="btn-secondary" data-action="click->billing#refresh">Refresh</button>` +
    `<button type="button" class="btn-secondary disabled:opacity-50" data-sign-out>Sign out</button></div>`;
  return (
    `<div data-controller="billing">` +
    pageHeader("Billing", refresh) +
    // Side by side on wide windows; stacked on narrow ones, where the card
    // field needs the whole width.
    `<div class="mb-6 grid grid-cols-1 gap-4 md:grid-cols-2">` +
    statGrid([{ html: balanceCell() }], { mb: "none" }) +
    statGrid([{ html: addCreditsCell() }], { mb: "none" }) +
    `</div>` +
    statGrid(
      [
        { html: statLabel("Total Calls") + statValue(target("totalCalls", "—")), bg: "bg-black text-white" },
        { html: statLabel("Total Spent") + statValue(target("totalSpent", "—")), bg: "bg-black text-white" },
      ],
      { cols: 2, responsive: false },
    ) +
    cardWithHeader(
      "Recent Capability Calls",
      dataTable(HEADINGS.map(tableHeader).join(""), placeholderRow("Loading…"), placeholderEntry("Loading…"), {
        bodyAttrs: `data-billing-target="usageBody"`,
        mobileAttrs: `data-billing-target="usageCards"`,
      }),
    ) +
    `</div>`
  );
}

/** The table rows of the paid calls, in the order given. */
export function usageRows(logs) {
  if (logs.length === 0) return placeholderRow("No paid calls yet");
  return logs
    .map(
      (log) =>
        `<tr class="usage-row">` +
        `<td>${capabilityName(log, "div")}` +
        `<div class="text-xs text-gray-500">${escape(providerName(log))}</div></td>` +
        `<td class="whitespace-nowrap tabular-nums">${money(log.raw_cost_cents)}</td>` +
        `<td class="whitespace-nowrap tabular-nums">${money(log.markup_cents)}</td>` +
        `<td class="whitespace-nowrap font-bold tabular-nums">${money(log.total_charged_cents)}</td>` +
        `<td>${status(log)}</td>` +
        `<td class="whitespace-nowrap text-gray-600">${escape(usageTime(log.invoked_at))}</td>` +
        `</tr>`,
    )
    .join("");
}

/** The entries of the narrow list of paid calls, in the order given. */
export function usageCards(logs) {
  if (logs.length === 0) return placeholderEntry("No paid calls yet");
  return logs
    .map(
      (log) =>
        `<div class="usage-card py-2.5 text-sm">` +
        `<div class="flex items-baseline justify-between gap-3">` +
        `${capabilityName(log, "span", "min-w-0 break-all")} ` +
        `<span class="whitespace-nowrap font-bold tabular-nums">${money(log.total_charged_cents)}</span></div>` +
        `<div class="mt-0.5 text-xs text-gray-600">${escape(providerName(log))} · ` +
        `${money(log.raw_cost_cents)} + ${money(log.markup_cents)} ${status(log)}</div>` +
        `<div class="mt-0.5 text-xs text-gray-500">${escape(usageTime(log.invoked_at))}</div>` +
        `</div>`,
    )
    .join("");
}

// Internal

function target(name, placeholder) {
  return `<span data-billing-target="${name}">${placeholder}</span>`;
}

function balanceCell() {
  return (
    statLabel("Current Balance") +
    statValue(target("balance", "Loading…")) +
    `<p class="mt-1 min-h-[1rem] text-xs text-gray-500" data-billing-target="balanceNote"></p>`
  );
}

function addCreditsCell() {
  const amount = currencyInput(
    `data-billing-target="addAmount" min="0.01" placeholder="10.00" aria-label="Amount in dollars"`,
    "max-w-[12rem]",
  );
  const savedCard =
    `<div class="mt-3 hidden" data-billing-target="savedCardSection">` +
    `<div class="text-sm"><span class="whitespace-pre font-semibold" data-billing-target="savedCardLabel">—</span> ` +
    `<span class="text-xs text-gray-500">Saved card</span></div>` +
    `<div class="mt-2 flex flex-wrap gap-2">` +
    `<button type="button" class="btn-small" data-action="click->billing#showNewCardForm">Use different card</button>` +
    `<button type="button" class="btn-primary" data-action="click->billing#topUpSaved">Top Up</button></div></div>`;
  const newCard =
    `<div class="mt-3 hidden" data-billing-target="newCardSection">` +
    `<div id="stripe-card-element" class="rounded border border-gray-300 bg-white px-2 py-2"></div>` +
    `<button type="button" class="btn-primary mt-2" data-action="click->billing#topUpNewCard">Pay &amp; Add Credits</button></div>`;
  const dev =
    `<div class="mt-3 hidden" data-billing-target="devSection">` +
    `<form data-action="submit->billing#addCreditsDev">` +
    `<button type="submit" class="btn-secondary">Add Credits (Dev)</button></form></div>`;
  return (
    statLabel("Add Credits") +
    `<div class="mt-2">${amount}</div>` +
    savedCard +
    newCard +
    dev +
    `<p class="mt-2 min-h-[1.25rem] break-words text-sm text-gray-500" role="status" data-billing-target="addStatus"></p>`
  );
}

function placeholderRow(text) {
  return `<tr><td colspan="${HEADINGS.length}" class="text-center text-gray-500">${text}</td></tr>`;
}

function placeholderEntry(text) {
  return `<p class="py-2.5 text-center text-sm text-gray-500">${text}</p>`;
}

// The readable name, with the backend's own name on hover.
function capabilityName(log, tag, classes = "") {
  const raw = String(log.capability ?? "");
  return `<${tag} class="${`${classes} font-semibold`.trim()}" title="${escape(raw)}">${escape(usageName(raw))}</${tag}>`;
}

// Rounded where the fraction of a cent is noise, the exact figure on hover.
function money(cents) {
  const { text, exact } = usageMoney(cents);
  return `<span title="${escape(exact)}">${escape(text)}</span>`;
}

function providerName(log) {
  return log.provider ? String(log.provider) : "—";
}

function status(log) {
  const tone = log.status === "success" ? "text-green-700" : "text-red-600";
  return `<span class="font-bold ${tone}">${escape(log.status ?? "")}</span>`;
}

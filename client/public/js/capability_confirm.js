// The price of a paid backend call, confirmed by the user before it is made,
// and the confirmation of a card top-up.

import { escape, modal } from "../slabkit/slabkit.js";

export const CAPABILITY_LABELS = Object.freeze({
  sync_transactions: "Sync Transactions",
  get_accounts: "Fetch Accounts",
  link_session: "Open Bank Link",
  exchange_token: "Connect Bank",
  verify_income: "Verify Income",
  initiate_transfer: "Initiate Transfer",
  send_email: "Send Email",
});

/** The label of a capability; unlisted names read as words with capitals ("get_transactions" → "Get Transactions"). */
export function capabilityLabel(name) {
  const text = String(name ?? "");
  if (Object.hasOwn(CAPABILITY_LABELS, text)) return CAPABILITY_LABELS[text];
  return text
    .split("_")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

/** A price in cents as dollars: "$0.00" for 0, 4 decimals below 10 cents ("$0.0050"), else 2 ("$1.50"). */
export function formatCents(cents) {
  const n = Number(cents);
  if (n === 0) return "$0.00";
  if (!Number.isFinite(n)) return "—";
  return `$${(n / 100).toFixed(n < 10 ? 4 : 2)}`;
}

/**
 * Asks the price of one call of `capability` through `client.quote` and lets
 * the user confirm it. Resolves true on "Confirm" (or at once, with no dialog,
 * when nothing is charged) and false on "Cancel"; a failing price query rejects.
 * `pages` tells what the whole action can cost when it calls the capability
 * once per page: `size` transactions a page at most, `action` ("sync"),
 * `banks` (the connections it runs over) and `alongside`, a call made with
 * every page ({ capability, purpose }: its price is asked too).
 */
export async function confirmCapability(client, capability, { pages = null } = {}) {
  const [price, alongside] = await Promise.all([
    client.quote(capability),
    pages?.alongside ? client.quote(pages.alongside.capability) : null,
  ]);
  if (price?.total_charged_cents === 0 && (!alongside || alongside.total_charged_cents === 0)) return true;
  const line = (label, cents, classes = "") =>
    `<tr class="${classes}"><td class="py-1">${label}</td>` +
    `<td class="py-1 text-right tabular-nums" data-price>${escape(formatCents(cents))}</td></tr>`;
  const body =
    `<p class="mb-3 font-semibold" data-capability-label>${escape(capabilityLabel(capability))}</p>` +
    `<table class="w-full text-sm"><tbody>` +
    line("Provider cost", price?.raw_cost_cents, "text-gray-600") +
    line("Service fee", price?.markup_cents, "text-gray-600") +
    `<tr><td colspan="2" class="py-1"><hr class="border-t-2 border-black"></td></tr>` +
    line("Total", price?.total_charged_cents, "font-bold") +
    `</tbody></table>` +
    (pages ? `<p class="mt-3 text-sm text-gray-700" data-action-cost>${escape(pagedCostText(price, alongside, pages))}</p>` : "");
  return ask("Confirm Action", body, "Confirm");
}

/**
 * What an action of many pages can cost, from the price of one page's call
 * and of the call beside it: "$0.0030 per page of up to 100 transactions,
 * plus $0.0015 to read the accounts with each page; this sync may take
 * several pages for each of 3 banks."
 */
export function pagedCostText(price, alongsidePrice, { size, action, banks = 1, alongside = null }) {
  const perPage = `${formatCents(price?.total_charged_cents)} per page of up to ${size} transactions`;
  const beside =
    alongside && alongsidePrice ? `, plus ${formatCents(alongsidePrice.total_charged_cents)} to ${alongside.purpose} with each page` : "";
  const extent = banks > 1 ? ` for each of ${banks} banks` : "";
  return `${perPage}${beside}; this ${action} may take several pages${extent}.`;
}

/** Asks whether to charge the card `cents` for credits. Resolves true on "Pay", false otherwise. */
export function confirmTopUp(cents) {
  const amount = `$${(Number(cents) / 100).toFixed(2)}`;
  const body =
    `<p class="mb-2 font-semibold">Add ${escape(amount)} to your balance?</p>` +
    `<p class="text-sm text-gray-600">Your card will be charged ${escape(amount)}. Credits are non-refundable once used.</p>`;
  return ask("Confirm Top-Up", body, `Pay ${escape(amount)}`);
}

// Internal

// The dialog sits in a layer of its own at the end of the body, above every
// page and above a dialog of the modal host, which it leaves alone.
function ask(title, bodyHtml, confirmLabel) {
  const actions =
    `<div class="mt-5 flex justify-end gap-2 border-t border-gray-200 pt-4">` +
    `<button type="button" class="btn-secondary" data-confirm-answer="no">Cancel</button>` +
    `<button type="button" class="btn-primary" data-confirm-answer="yes">${confirmLabel}</button></div>`;
  const layer = document.createElement("div");
  // Outside the shell's container, so it takes the shell's type itself.
  layer.className = "capability-confirm font-mono text-gray-900";
  layer.innerHTML = modal(title, bodyHtml + actions, { size: "sm" });
  const backdrop = layer.firstElementChild;
  backdrop.classList.add("items-center", "py-4", "z-[100]");

  return new Promise((resolve) => {
    const answer = (yes) => {
      layer.remove();
      resolve(yes);
    };
    // A press that starts inside the panel and ends over the backdrop is no click on it.
    let pressedInside = false;
    backdrop.addEventListener("pointerdown", (event) => (pressedInside = event.target !== backdrop));
    backdrop.addEventListener("click", (event) => {
      if (event.target === backdrop && !pressedInside) answer(false);
      pressedInside = false;
    });
    layer.querySelector("[data-confirm-answer=yes]").addEventListener("click", () => answer(true));
    for (const control of layer.querySelectorAll("[data-confirm-answer=no], [data-close-modal]")) {
      control.addEventListener("click", () => answer(false));
    }
    document.body.append(layer);
  });
}

import { test } from "node:test";
import assert from "node:assert/strict";

import { capabilityLabel, formatCents } from "../../client/public/js/capability_confirm.js";
import {
  amountCents,
  cardLabel,
  defaultPaymentMethod,
  paymentErrorText,
  usageMoney,
  usageTime,
} from "../../client/public/js/mvc/billing_figures.js";
import { usageName } from "../../client/public/js/mvc/usage_names.js";
import { billingPage, usageCards, usageRows } from "../../client/public/js/mvc/views/billing/show.js";

test("typed amounts become whole cents, halves up; anything not positive is no amount", () => {
  const table = [
    ["12.345", 1235],
    ["1.005", 100],
    ["0.005", 1],
    ["10", 1000],
    ["0.01", 1],
    ["7.5abc", 750],
    ["0.004", null],
    ["0", null],
    ["-5", null],
    ["", null],
    ["abc", null],
    ["1e400", null],
    ["1e300", null],
  ];
  for (const [text, cents] of table) assert.equal(amountCents(text), cents, text);
});

test("prices read in dollars with four decimals below ten cents and two above", () => {
  const table = [
    [0, "$0.00"],
    [0.5, "$0.0050"],
    [0.3, "$0.0030"],
    [5, "$0.0500"],
    [9.99, "$0.0999"],
    [10, "$0.10"],
    [25, "$0.25"],
    [150, "$1.50"],
    [-3, "$-0.0300"],
    [-150, "$-1.5000"],
  ];
  for (const [cents, text] of table) assert.equal(formatCents(cents), text, String(cents));
});

test("usage costs round to the cent from ten cents on, keep the decimals they need below, and keep the exact figure", () => {
  const table = [
    // cents, shown, exact
    [0, "$0.00", "$0.00"],
    [0.3, "$0.003", "$0.003"],
    [0.15, "$0.0015", "$0.0015"],
    [1.5, "$0.015", "$0.015"],
    [5, "$0.05", "$0.05"],
    [9.99, "$0.0999", "$0.0999"],
    [10, "$0.10", "$0.10"],
    [12.345, "$0.12", "$0.12345"],
    [150.003, "$1.50", "$1.50003"],
    [123456.7, "$1234.57", "$1234.567"],
    [-3, "-$0.03", "-$0.03"],
    [-0.0001, "$0.00", "$0.00"],
    [null, "$0.00", "$0.00"],
    ["not a number", "$0.00", "$0.00"],
  ];
  for (const [cents, text, exact] of table) assert.deepEqual(usageMoney(cents), { text, exact }, String(cents));
});

test("every capability of the backend has a readable name; an unknown one reads as itself", () => {
  const table = [
    ["sync_transactions", "Bank transactions"],
    ["get_transactions", "Past bank transactions"],
    ["get_accounts", "Bank accounts"],
    ["link_session", "Bank link started"],
    ["exchange_token", "Bank connected"],
    ["get_balance", "Balance"],
    ["get_usage_logs", "Usage list"],
    ["get_payment_methods", "Saved cards"],
    ["create_payment_intent", "Card payment"],
    ["create_payment_intent_saved", "Saved card payment"],
    ["add_credits", "Credits added"],
    ["verify_income", "verify_income"],
    ["toString", "toString"],
    [undefined, ""],
  ];
  for (const [capability, name] of table) assert.equal(usageName(capability), name, String(capability));
});

test("capabilities read as their labels, unlisted ones as capitalised words", () => {
  const table = [
    ["sync_transactions", "Sync Transactions"],
    ["get_accounts", "Fetch Accounts"],
    ["link_session", "Open Bank Link"],
    ["exchange_token", "Connect Bank"],
    ["verify_income", "Verify Income"],
    ["initiate_transfer", "Initiate Transfer"],
    ["send_email", "Send Email"],
    ["get_transactions", "Get Transactions"],
    ["balance", "Balance"],
    ["toString", "ToString"],
  ];
  for (const [name, label] of table) assert.equal(capabilityLabel(name), label, name);
});

test("the saved card is the default one, else the first, labelled brand, last four and expiry", () => {
  const visa = { is_default: false, brand: "visa", last4: "4242", exp_month: 12, exp_year: 2030 };
  const amex = { is_default: true, brand: "amex", last4: "0005", exp_month: 3, exp_year: 2031 };
  assert.equal(defaultPaymentMethod([visa, amex]), amex);
  assert.equal(defaultPaymentMethod([visa, { ...amex, is_default: false }]), visa);
  assert.equal(defaultPaymentMethod([]), null);
  assert.equal(defaultPaymentMethod(undefined), null);
  assert.equal(cardLabel(visa), "Visa •••• 4242  12/2030");
  assert.equal(cardLabel(amex), "Amex •••• 0005  3/2031");
});

test("a failed top-up says whether top-ups are closed or why the payment failed", () => {
  const beta = "Top-ups are not available yet — contact us for beta access.";
  const table = [
    [{ code: "beta_mode", message: "Closed" }, beta],
    [{ code: null, message: "Payments are in beta" }, beta],
    [new Error("Your card was declined."), "Payment failed: Your card was declined."],
    [{ code: "card_declined", message: "Declined" }, "Payment failed: Declined"],
  ];
  for (const [error, text] of table) assert.equal(paymentErrorText(error), text, JSON.stringify(error));
});

test("call times read as short month, day, hour and minute; no time reads as a dash", () => {
  const shown = usageTime("2025-04-09T14:05:00.000Z");
  const expected = new Date("2025-04-09T14:05:00.000Z").toLocaleString(undefined, {
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
  assert.equal(shown, expected);
  assert.match(shown, /Apr/);
  for (const none of [null, undefined, ""]) assert.equal(usageTime(none), "—");
  assert.equal(usageTime("yesterday"), "yesterday");
});

test("every text of a usage record is escaped, in the table and in the narrow list", () => {
  const hostile = {
    capability: "<img src=x onerror=alert(1)>",
    provider: `"><script>x()</script>`,
    raw_cost_cents: 0.5,
    markup_cents: 1,
    total_charged_cents: 1.5,
    status: "<b>failed</b>",
    invoked_at: "<i>never</i>",
  };
  for (const html of [usageRows([hostile]), usageCards([hostile])]) {
    assert.doesNotMatch(html, /<img|<script|<b>|<i>/);
    assert.match(html, /title="&lt;img src=x onerror=alert\(1\)&gt;">&lt;img src=x onerror=alert\(1\)&gt;</);
    assert.match(html, /&lt;b&gt;failed&lt;\/b&gt;/);
    assert.match(html, /\$0\.005.*\$0\.01<.*\$0\.015|\$0\.015.*\$0\.005.*\$0\.01</s);
  }
});

test("usage rows keep the order received and show what is missing as a dash", () => {
  const logs = [
    { capability: "sync_transactions", provider: "plaid", raw_cost_cents: 1, markup_cents: 0.5, total_charged_cents: 1.5, status: "success", invoked_at: null },
    { capability: "get_accounts", provider: null, raw_cost_cents: 10, markup_cents: 5, total_charged_cents: 15, status: "error" },
  ];
  const rows = usageRows(logs);
  assert.ok(rows.indexOf(">Bank transactions<") < rows.indexOf(">Bank accounts<"));
  // Each cost shows rounded where that is noise, with the exact figure on hover.
  assert.match(rows, /<span title="\$0\.01">\$0\.01<\/span>.*<span title="\$0\.005">\$0\.005<\/span>.*<span title="\$0\.015">\$0\.015<\/span>/s);
  assert.match(rows, /text-green-700">success</);
  assert.match(rows, /text-red-600">error</);
  assert.equal(rows.match(/—/g).length, 3, "a dash for the missing provider and each missing time");
  assert.match(usageRows([]), /colspan="6"[^>]*>No paid calls yet</);
  assert.match(usageCards([]), />No paid calls yet</);
});

test("the page carries every target, the card container and the action bindings", () => {
  const html = billingPage();
  const targets = [...html.matchAll(/data-billing-target="(\w+)"/g)].map((match) => match[1]).sort();
  assert.deepEqual(
    targets,
    "addAmount addStatus balance balanceNote devSection newCardSection savedCardLabel savedCardSection totalCalls totalSpent usageBody usageCards"
      .split(" ")
      .sort(),
  );
  assert.equal(html.match(/id="stripe-card-element"/g).length, 1);
  for (const action of ["click->billing#refresh", "click->billing#showNewCardForm", "click->billing#topUpSaved", "click->billing#topUpNewCard", "submit->billing#addCreditsDev"]) {
    assert.ok(html.includes(`data-action="${action}"`), action);
  }
  assert.ok(html.startsWith(`<div data-controller="billing">`) && html.indexOf("billing#refresh") > 0);
  assert.match(html, /<button type="button"[^>]* data-sign-out>Sign out<\/button>/);
});

import { Controller } from "@hotwired/stimulus";
import { createClient, getProxyBaseUrl } from "../proxy_client.js";
import { confirmTopUp } from "../capability_confirm.js";
import { loadPaymentScript } from "../payment_script.js";
import { scriptOrigin } from "../backend_url.js";
import { usageCards, usageRows } from "../mvc/views/billing/show.js";
import {
  amountCents,
  cardLabel,
  defaultPaymentMethod,
  dollars,
  groupedCount,
  paymentErrorText,
  usageMoney,
} from "../mvc/billing_figures.js";

const USAGE_LIMIT = 50;
const CARD_STYLE = {
  base: { fontFamily: "monospace", fontSize: "14px", color: "#000" },
  invalid: { color: "#dc2626" },
};

// The billing page: balance, usage and the ways to add credits. The card
// number is typed into the payment service's own frame; this page only ever
// holds the card field object and the confirmed payment's id.
export default class extends Controller {
  static targets = [
    "balance",
    "balanceNote",
    "addAmount",
    "addStatus",
    "savedCardSection",
    "savedCardLabel",
    "newCardSection",
    "devSection",
    "totalCalls",
    "totalSpent",
    "usageBody",
    "usageCards",
  ];

  // Lifecycle

  connect() {
    this.logs = [];
    this.refresh();
  }

  // Actions

  /** Loads balance, usage and payment methods side by side; any failure shows "Error" as the balance. */
  async refresh() {
    try {
      this.client = createClient({ baseUrl: getProxyBaseUrl() });
      const [balance, usage, payment] = await Promise.all([
        this.client.invoke("get_balance", {}),
        this.client.invoke("get_usage_logs", { limit: USAGE_LIMIT }),
        this.client.invoke("get_payment_methods", {}),
      ]);
      this.#showBalance(balance);
      this.#showUsage(usage);
      await this.#showPaymentMethods(payment);
    } catch (error) {
      console.error("[billing] loading failed:", error?.message ?? error);
      this.balanceTarget.textContent = "Error";
    }
  }

  async showNewCardForm() {
    this.savedCardSectionTarget.classList.add("hidden");
    try {
      await this.#mountCardField();
    } catch (error) {
      // Without a card field the saved card is still the way to pay.
      this.savedCardSectionTarget.classList.remove("hidden");
      this.#showStatus(paymentErrorText(error), { error: true });
      return;
    }
    this.newCardSectionTarget.classList.remove("hidden");
  }

  topUpSaved(event) {
    return this.#whileDisabled(event.currentTarget, async () => {
      const cents = this.#readAmount();
      if (cents === null || !(await confirmTopUp(cents))) return;
      this.#showStatus("Processing…");
      try {
        this.#showBalance(await this.#client().invoke("create_payment_intent_saved", { amount_cents: cents }));
      } catch (error) {
        this.#showStatus(paymentErrorText(error), { error: true });
        return;
      }
      this.#showStatus(`${dollars(cents / 100)} added successfully!`);
      await this.#reloadUsage();
    });
  }

  topUpNewCard(event) {
    return this.#whileDisabled(event.currentTarget, async () => {
      const cents = this.#readAmount();
      if (cents === null || !(await confirmTopUp(cents))) return;
      try {
        const client = this.#client();
        this.#showStatus("Creating payment…");
        const intent = await client.invoke("create_payment_intent", { amount_cents: cents });
        this.#showStatus("Confirming payment…");
        const { error, paymentIntent } = await this.stripe.confirmCardPayment(intent.client_secret, {
          payment_method: { card: this.cardField },
        });
        if (error) throw new Error(String(error.message ?? "The card was not charged"));
        this.#showStatus("Crediting balance…");
        this.#showBalance(
          await client.invoke("add_credits", { amount_cents: cents, payment_intent_id: paymentIntent.id }),
        );
      } catch (error) {
        this.#showStatus(paymentErrorText(error), { error: true });
        return;
      }
      this.#showStatus(`${dollars(cents / 100)} added successfully!`);
      // The backend now keeps the card, so the page offers it for the next top-up.
      await this.refresh();
    });
  }

  addCreditsDev(event) {
    // The form only carries the button; it is never sent anywhere.
    event.preventDefault();
    const button = event.submitter ?? this.devSectionTarget.querySelector("[type=submit]");
    return this.#whileDisabled(button, async () => {
      const cents = this.#readAmount();
      if (cents === null) return;
      this.#showStatus("Adding…");
      try {
        const answer = await this.#client().invoke("add_credits", { amount_cents: cents });
        this.addAmountTarget.value = "";
        this.#showBalance(answer);
      } catch (error) {
        this.#showStatus(`Failed: ${error?.message ?? error}`, { error: true });
        return;
      }
      this.#showStatus("");
      await this.#reloadUsage();
    });
  }

  // Internal

  #client() {
    this.client ??= createClient({ baseUrl: getProxyBaseUrl() });
    return this.client;
  }

  /**
   * Runs `work` with `button` disabled, so a second click cannot start the same
   * top-up twice while the first is still being charged.
   */
  async #whileDisabled(button, work) {
    if (!button || button.disabled) return;
    button.disabled = true;
    try {
      await work();
    } finally {
      button.disabled = false;
    }
  }

  /** The typed amount in cents, or null after saying "Enter an amount". */
  #readAmount() {
    const cents = amountCents(this.addAmountTarget.value);
    if (cents === null) this.#showStatus("Enter an amount", { error: true });
    return cents;
  }

  #showStatus(text, { error = false } = {}) {
    const line = this.addStatusTarget;
    line.textContent = text;
    line.classList.toggle("text-red-600", error);
    line.classList.toggle("text-gray-500", !error);
  }

  #showBalance(answer) {
    this.balanceTarget.textContent = dollars(answer?.balance_dollars);
  }

  #showUsage(usage) {
    this.logs = Array.isArray(usage?.logs) ? usage.logs : [];
    this.totalCallsTarget.textContent = groupedCount(usage?.total_calls);
    const spent = usageMoney(Number(usage?.total_charged_dollars ?? 0) * 100);
    this.totalSpentTarget.textContent = spent.text;
    this.totalSpentTarget.title = spent.exact;
    this.usageBodyTarget.innerHTML = usageRows(this.logs);
    this.usageCardsTarget.innerHTML = usageCards(this.logs);
  }

  // After credits have arrived, a failed reload must not read as a failed
  // payment: the money is in, so the page keeps the success and only logs.
  async #reloadUsage() {
    try {
      this.#showUsage(await this.#client().invoke("get_usage_logs", { limit: USAGE_LIMIT }));
    } catch (error) {
      console.error("[billing] reloading the usage failed:", error?.message ?? error);
    }
  }

  async #showPaymentMethods(payment) {
    this.publishableKey = payment?.publishable_key || null;
    this.hasSavedMethod = Boolean(payment?.has_saved_method);
    if (!this.publishableKey) {
      this.balanceNoteTarget.textContent = "Dev credits — no real charges";
      this.#showOnly(this.devSectionTarget);
      return;
    }
    this.balanceNoteTarget.textContent = "";
    const method = this.hasSavedMethod ? defaultPaymentMethod(payment.payment_methods) : null;
    if (method) {
      this.savedCardLabelTarget.textContent = cardLabel(method);
      this.#showOnly(this.savedCardSectionTarget);
    } else {
      await this.#mountCardField();
      this.#showOnly(this.newCardSectionTarget);
    }
  }

  #showOnly(section) {
    for (const each of [this.savedCardSectionTarget, this.newCardSectionTarget, this.devSectionTarget]) {
      each.classList.toggle("hidden", each !== section);
    }
  }

  /** Mounts the payment service's card field once per page; a failed attempt may be tried again. */
  #mountCardField() {
    this.cardFieldMounted ??= (async () => {
      const Stripe = await loadPaymentScript(scriptOrigin("payment"));
      this.stripe = Stripe(this.publishableKey);
      this.cardField = this.stripe.elements().create("card", { style: CARD_STYLE });
      this.cardField.mount(this.element.querySelector("#stripe-card-element"));
    })().catch((error) => {
      this.cardFieldMounted = null;
      throw error;
    });
    return this.cardFieldMounted;
  }
}

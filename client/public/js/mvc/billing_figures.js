// The money texts and amounts of the billing page. Money moves in whole cents;
// these are the only places where typed text becomes cents or where backend
// figures become display text.

const BETA_TEXT = "Top-ups are not available yet — contact us for beta access.";

/**
 * The cents of a typed amount: its leading decimal number times 100, halves
 * rounded up (12.345 → 1235, 1.005 → 100). Null when that is not a positive
 * whole number of cents (empty, zero, negative, not a number, out of range).
 */
export function amountCents(text) {
  const cents = Math.round(parseFloat(text) * 100);
  return Number.isSafeInteger(cents) && cents > 0 ? cents : null;
}

/** "$" followed by `value` with `decimals` decimals ("$12.50"); a missing value counts 0. */
export function dollars(value, decimals = 2) {
  const n = Number(value ?? 0);
  return `$${(Number.isFinite(n) ? n : 0).toFixed(decimals)}`;
}

// At ten cents and more, what lies under a cent is noise.
const ROUNDED_FROM_CENTS = 10;

/**
 * A cent amount of the usage list as shown and as it is exactly. Shown: to
 * the cent from ten cents on ("$1.50"); below that with the decimals it needs,
 * up to four ("$0.003", "$0.05"), since there the fraction of a cent is the
 * amount. Exact: every decimal the backend keeps ("$1.50003"). A missing or
 * unreadable amount counts 0.
 */
export function usageMoney(cents) {
  const n = Number(cents ?? 0);
  const amount = Number.isFinite(n) ? n : 0;
  const shown = Math.abs(amount) >= ROUNDED_FROM_CENTS ? moneyText(amount / 100, 2) : trimmedMoney(amount / 100, 4);
  return { text: shown, exact: trimmedMoney(amount / 100, 5) };
}

// "$" and the amount with `decimals` decimals, the sign before the "$".
function moneyText(value, decimals) {
  const text = `$${Math.abs(value).toFixed(decimals)}`;
  return value < 0 && Number(text.slice(1)) !== 0 ? `-${text}` : text;
}

// As moneyText, without the zeros after the second decimal.
function trimmedMoney(value, decimals) {
  return moneyText(value, decimals).replace(/(\.\d\d\d*?)0+$/, "$1");
}

/** A count with the user's locale's digit grouping. */
export function groupedCount(value) {
  const n = Number(value ?? 0);
  return (Number.isFinite(n) ? n : 0).toLocaleString();
}

/** The card to top up with: the default payment method, else the first; null when there is none. */
export function defaultPaymentMethod(methods) {
  if (!Array.isArray(methods) || methods.length === 0) return null;
  return methods.find((method) => method?.is_default === true) ?? methods[0];
}

/** "Visa •••• 4242  12/2030": the brand with a capital, the last four digits and the expiry. */
export function cardLabel({ brand, last4, exp_month: month, exp_year: year }) {
  const name = String(brand ?? "");
  return `${name.charAt(0).toUpperCase()}${name.slice(1)} •••• ${last4 ?? ""}  ${month ?? ""}/${year ?? ""}`;
}

/** What the status line says when a top-up fails. */
export function paymentErrorText(error) {
  const message = String(error?.message ?? error ?? "");
  if (error?.code === "beta_mode" || message.includes("beta")) return BETA_TEXT;
  return `Payment failed: ${message}`;
}

/**
 * When a paid call was made, in the user's locale: short month, day, two-digit
 * hour and minute. "—" when the record has no time; text that is not a time is
 * shown as it came.
 */
export function usageTime(invokedAt) {
  if (invokedAt === null || invokedAt === undefined || invokedAt === "") return "—";
  const time = new Date(invokedAt);
  if (Number.isNaN(time.getTime())) return String(invokedAt);
  return time.toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

// The bank's fields a user may change by hand on a synced row. A row's
// `hand_edits` holds those changed, each with the bank's latest value.

export const HAND_EDITABLE = ["account_id", "amount", "date", "name", "merchant_name"];

/** A row's `hand_edits` as an object (field → the bank's value); empty when none or unreadable. */
export function parseHandEdits(text) {
  if (!text) return {};
  try {
    const value = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

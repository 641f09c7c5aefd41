// What one bank sync (or fetch of a past period) did, gathered bank by bank
// while it runs, and the words that report it.

/** The running count of one action over all its banks. */
export class SyncTally {
  banks = 0;
  added = 0;
  // New bank rows that took the place of a row entered by hand or from a schedule.
  matched = 0;
  updated = 0;
  removed = 0;
  chargedCents = 0;
  // { institution, message } of each bank that failed, in order.
  failures = [];

  /** Adds what the backend took for one answered call (its `total_charged_cents`). */
  charge(answer) {
    const cents = Number(answer?.total_charged_cents);
    if (Number.isFinite(cents)) this.chargedCents += cents;
  }

  // Bank ids a page of this sync stored as new: a later page's change to one
  // is part of that new row, not an update.
  #newThisSync = new Set();

  /**
   * Adds what one stored page did to the local rows ({ added, matched,
   * updated, removed, knownIds, newIds }).
   */
  count({ added = 0, matched = 0, updated = 0, removed = 0, knownIds = [], newIds = [] }) {
    const madeThisSync = knownIds.filter((id) => this.#newThisSync.has(id)).length;
    for (const id of newIds) this.#newThisSync.add(id);
    this.added += added;
    this.matched += matched;
    this.updated += updated - madeThisSync;
    this.removed += removed;
  }

  bankDone() {
    this.banks += 1;
  }

  bankFailed(institution, message) {
    this.failures.push({ institution, message });
  }
}

/** "Synced 3 banks: 282 new, 4 updated, 1 removed", and ", 2 matched" when rows entered before took bank rows' places. */
export function syncedText({ banks, added, matched = 0, updated, removed }) {
  const matches = matched > 0 ? `, ${matched} matched` : "";
  return `Synced ${banksText(banks)}: ${added} new, ${updated} updated, ${removed} removed${matches}`;
}

/**
 * "Fetched 2 banks from 2025-06-01". No counts: the duplicates removed after
 * the fetch would make its "new" rows read more than the list gained.
 */
export function fetchedText({ banks }, startDate) {
  return `Fetched ${banksText(banks)} from ${startDate}`;
}

/** "Sync failed for Fernbank: message"; a bank without a name reads "Sync failed: message". */
export function failureText({ institution, message }) {
  return institution ? `Sync failed for ${institution}: ${message}` : `Sync failed: ${message}`;
}

// Internal

function banksText(count) {
  return `${count} bank${count === 1 ? "" : "s"}`;
}

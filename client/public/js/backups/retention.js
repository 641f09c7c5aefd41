// Which backups stay: the newest backup of each of the last 7 days that have
// one, of each of the last 4 ISO weeks that have one and of each of the last
// 12 months that have one; every other backup is pruned.
//
// A backup made for a reason (before an import, an update, a restore) counts
// like a daily one, by its date alone: it may be the one its day, week or
// month keeps, and it goes when a newer backup of the same day takes that place.
// Days, weeks and months are those of the local calendar.

export const KEEP = Object.freeze({ days: 7, weeks: 4, months: 12 });

/**
 * The names to keep among `backups` ([{ name, takenAt }], takenAt in
 * milliseconds since 1970 or a Date), as a Set.
 */
export function backupsToKeep(backups, keep = KEEP) {
  const newestFirst = [...backups].sort((a, b) => Number(b.takenAt) - Number(a.takenAt));
  const kept = new Set();
  for (const [period, limit] of [
    [dayKey, keep.days],
    [isoWeekKey, keep.weeks],
    [monthKey, keep.months],
  ]) {
    const seen = new Set();
    for (const backup of newestFirst) {
      if (seen.size >= limit) break;
      const key = period(new Date(Number(backup.takenAt)));
      if (seen.has(key)) continue;
      seen.add(key);
      kept.add(backup.name);
    }
  }
  return kept;
}

/** "2026-12-18": the local calendar day of `date`. */
export function dayKey(date) {
  return `${monthKey(date)}-${pad(date.getDate())}`;
}

/** "2026-W51": the ISO week of `date`, which belongs to the year of its Thursday. */
export function isoWeekKey(date) {
  const weekday = (date.getDay() + 6) % 7; // Monday 0
  const thursday = new Date(date.getFullYear(), date.getMonth(), date.getDate() - weekday + 3);
  const year = thursday.getFullYear();
  // Counted in whole calendar days, so a daylight-saving change moves nothing.
  const dayOfYear = (Date.UTC(year, thursday.getMonth(), thursday.getDate()) - Date.UTC(year, 0, 1)) / 86400000;
  return `${year}-W${pad(Math.floor(dayOfYear / 7) + 1)}`;
}

function monthKey(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}`;
}

function pad(n) {
  return String(n).padStart(2, "0");
}

import { ApplicationModel } from "./application_model.js";

// What a balance forecast reads: the schedules that belong to an account,
// and which of their coming dates have been dealt with already.
export class BalanceForecast extends ApplicationModel {
  static get tableName() {
    return "schedules";
  }

  /**
   * { schedulesByAccount, posted }: a Map from account id to its schedules
   * (rows of `schedules`, by id), and a Set of "scheduleId:date" for every
   * occurrence on or after `from` that has a posting (entered, waiting or
   * skipped), which no forecast may count again.
   */
  static async read(from) {
    const [schedules, postings] = await Promise.all([
      this.exec("SELECT * FROM schedules WHERE account_id IS NOT NULL ORDER BY id"),
      this.exec("SELECT schedule_id, scheduled_date FROM schedule_postings WHERE scheduled_date >= ?", [from]),
    ]);
    const schedulesByAccount = new Map();
    for (const schedule of schedules) {
      if (!schedulesByAccount.has(schedule.account_id)) schedulesByAccount.set(schedule.account_id, []);
      schedulesByAccount.get(schedule.account_id).push(schedule);
    }
    const posted = new Set(postings.map((row) => `${row.schedule_id}:${row.scheduled_date}`));
    return { schedulesByAccount, posted };
  }
}

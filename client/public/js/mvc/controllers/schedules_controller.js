// The Scheduled page and the form that adds or edits a schedule.

import { ApplicationController } from "./application_controller.js";
import { Account, Schedule } from "../models/index.js";
import { categoriesOutsideMonth, monthCategoryChoices, monthOfDate } from "../month_categories.js";
import { outsideMonthMessage } from "../views/shared/_month_categories.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { onSubmit } from "./_form_submit.js";
import * as views from "../views/schedules/index.js";
import { newStep } from "../../history/step.js";
import { readScheduleForm } from "../../schedules/schedule_form.js";
import { postDueSchedules } from "../../schedules/posting.js";
import { localToday } from "../../schedules/recurrence.js";
import { nextDates } from "../../schedules/upcoming.js";

export class SchedulesController extends ApplicationController {
  async index() {
    const today = localToday();
    const [schedules, postings] = await Promise.all([Schedule.all(), Schedule.postings(today, "9999-12-31")]);
    this.render(views.index({ schedules, nextDates: nextDates(schedules, postings, today) }));
  }

  async new() {
    const today = localToday();
    const [accounts, choices] = await Promise.all([Account.all(), monthCategoryChoices(monthOfDate(today))]);
    this.render(views.scheduleForm({ accounts, choices, today, categoryDate: today }));
    this.#bindForm((fields) => Schedule.createFrom(fields, { today, step: newStep(`add the schedule ${fields.name}`) }));
  }

  async edit({ id }) {
    const today = localToday();
    const schedule = await Schedule.find(id);
    if (!schedule) {
      this.render(views.scheduleMissingPage());
      return;
    }
    // The choices of the month of the first date still to come; the stored
    // category stands for its name in its group there.
    const categoryDate = schedule.start_date > today ? schedule.start_date : today;
    const [accounts, choices] = await Promise.all([Account.all(), monthCategoryChoices(monthOfDate(categoryDate))]);
    const keep = schedule.category_name ? { group: schedule.group_name, name: schedule.category_name } : null;
    this.render(views.scheduleForm({ schedule, accounts, choices, keep, today, categoryDate }));
    this.#bindForm((fields) =>
      Schedule.updateFrom(schedule.id, fields, { today, step: newStep(`edit the schedule ${fields.name}`) }),
    );
    document.getElementById("delete-schedule-btn").addEventListener("click", async () => {
      if (!(await confirmDialog(`Delete the schedule "${schedule.name}"? Transactions it entered stay.`))) return;
      await Schedule.destroyWithPostings(schedule.id, { step: newStep(`delete the schedule ${schedule.name}`) });
      this.navigate("/scheduled");
    });
  }

  // Internal

  #bindForm(save) {
    const form = document.getElementById("schedule-form");
    const error = document.getElementById("schedule-form-error");
    const show = (message) => {
      error.textContent = message;
      error.hidden = false;
    };
    form.querySelector('[name="name"]').focus();
    onSubmit(form, async (data) => {
      const { fields, error: problem } = readScheduleForm(data);
      if (problem) {
        show(problem);
        return;
      }
      try {
        // The category must be of the month the form offered, as on the Add form.
        if (fields.budget_category_id !== null) {
          const month = monthOfDate(form.querySelector("[data-schedule-form-target='categoryDate']").value);
          const outside = await categoriesOutsideMonth([fields.budget_category_id], month);
          if (outside.length > 0) {
            show(outsideMonthMessage(outside, month));
            return;
          }
        }
        if (fields.account_id === null) fields.account_id = (await Account.findOrCreateCash()).id;
        await save(fields);
      } catch (failure) {
        show(failure?.message ?? String(failure));
        return;
      }
      // A date that is due today is entered now rather than at midnight.
      await postDueSchedules().catch((failure) => {
        console.warn("[schedules] entering due dates failed:", failure?.message ?? failure);
      });
      this.navigate("/scheduled");
    });
  }
}

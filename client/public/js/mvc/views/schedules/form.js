// The form that adds or edits a schedule. Its category choices are those of
// one month (see categoryMonthDate); an occurrence in another month takes
// that month's category of the same name in the same group.

import {
  currencyInput,
  emptyState,
  escape,
  formActions,
  formCard,
  formField,
  formInput,
  formSelect,
  formTextarea,
  pageHeader,
} from "../../../../slabkit/slabkit.js";
import { entryCategoryField } from "../transactions/new_transaction.js";

const FREQUENCY_CHOICES = [
  ["once", "Once"],
  ["days", "Every N days"],
  ["weeks", "Every N weeks"],
  ["months", "Every N months, same day"],
  ["years", "Every N years, same date"],
  ["month_day", "Monthly on a set day"],
  ["month_last_day", "Monthly on the last day"],
];

/**
 * The add or edit page. `schedule` is null for a new one; `choices` are the
 * category choices of the month of `categoryDate` (as monthCategoryChoices
 * gives them) and `keep` the stored category as { group, name }, chosen
 * again among them; `today` starts a new schedule's first date.
 */
export function scheduleForm({ schedule = null, accounts, choices, keep = null, today, categoryDate }) {
  const s = schedule ?? {
    name: "",
    merchant_name: "",
    amount: "",
    amount_tolerance: 0,
    account_id: null,
    frequency: "month_day",
    interval: 1,
    start_date: today,
    day_of_month: Number(String(today).slice(8, 10)),
    end_date: null,
    occurrence_count: null,
    needs_approval: 0,
    notes: "",
  };
  const income = Number(s.amount) < 0;
  const about = Number(s.amount_tolerance) > 0;
  const ends = s.end_date ? "on_date" : s.occurrence_count ? "after_count" : "never";
  const value = (v) => `value="${escape(v ?? "")}"`;

  const type = (v, label, checked) =>
    `<label class="inline-flex items-center gap-2 text-sm"><input type="radio" name="transaction_type" value="${v}"${
      checked ? " checked" : ""
    } data-action="change->tx-type#toggle"> ${label}</label>`;
  const accountOptions =
    `<option value="">Cash (no account)</option>` +
    accounts
      .map((a) => `<option value="${escape(a.id)}"${Number(a.id) === Number(s.account_id) ? " selected" : ""}>${escape(a.name)}</option>`)
      .join("");
  const frequencyOptions = FREQUENCY_CHOICES.map(
    ([v, label]) => `<option value="${v}"${v === s.frequency ? " selected" : ""}>${escape(label)}</option>`,
  ).join("");
  const endChoice = (v, label, control = "") =>
    `<label class="flex flex-wrap items-center gap-2 text-sm"><input type="radio" name="ends" value="${v}"${
      v === ends ? " checked" : ""
    } data-action="change->schedule-form#update"> ${label}${control}</label>`;

  const amount = Math.abs(Number(s.amount)) || "";
  const form = `
<form id="schedule-form" data-controller="tx-type transaction-entry schedule-form" novalidate>
  ${formField("Name", formInput(`type="text" name="name" required autocomplete="off" ${value(s.name)} placeholder="e.g. Rent, Salary"`))}
  ${formField("Merchant", formInput(`type="text" name="merchant_name" autocomplete="off" ${value(s.merchant_name)} placeholder="Optional, as the bank names it"`))}
  <fieldset class="sk-field"><legend class="label">Type</legend><div class="flex gap-6 py-1.5">${type("expense", "Expense", !income)}${type("income", "Income", income)}</div></fieldset>
  <div class="grid gap-x-4 sm:grid-cols-2">
    ${formField("Amount", currencyInput(`name="amount" required min="0" ${value(amount)} placeholder="0.00"`))}
    ${formField(
      "Amount is",
      formSelect(
        `<option value="fixed"${about ? "" : " selected"}>Exactly this</option><option value="about"${about ? " selected" : ""}>About this</option>`,
        `name="amount_kind" data-action="change->schedule-form#update" data-schedule-form-target="amountKind"`,
      ),
    )}
  </div>
  <div data-schedule-form-target="tolerance"${about ? "" : " hidden"}>
    ${formField("Give or take (±)", currencyInput(`name="amount_tolerance" min="0" ${value(about ? s.amount_tolerance : "")} placeholder="0.00"`))}
  </div>
  ${formField("Account", formSelect(accountOptions, `name="account_id"`))}
  <div class="grid gap-x-4 sm:grid-cols-2">
    ${formField("First date", formInput(`type="date" name="start_date" required ${value(s.start_date)} data-schedule-form-target="start" data-action="change->schedule-form#update"`))}
    ${formField("Repeats", formSelect(frequencyOptions, `name="frequency" data-schedule-form-target="frequency" data-action="change->schedule-form#update"`))}
  </div>
  <div class="grid gap-x-4 sm:grid-cols-2">
    <div data-schedule-form-target="interval">
      ${formField(
        "Every",
        `<span class="flex items-center gap-2">${formInput(`type="number" name="interval" min="1" max="999" step="1" ${value(s.interval ?? 1)}`, "w-24")}` +
          `<span class="text-sm" data-schedule-form-target="unit">${unitOf(s.frequency)}</span></span>`,
      )}
    </div>
    <div data-schedule-form-target="day">
      ${formField("Day of the month", formInput(`type="number" name="day_of_month" min="1" max="31" step="1" ${value(s.day_of_month ?? "")}`))}
    </div>
  </div>
  <fieldset class="sk-field" data-schedule-form-target="ends"><legend class="label">Ends</legend>
    <div class="flex flex-col gap-2 py-1">
      ${endChoice("never", "Never")}
      ${endChoice("on_date", "On", ` ${formInput(`type="date" name="end_date" aria-label="Last date" ${value(s.end_date)}`, "w-auto")}`)}
      ${endChoice("after_count", "After", ` ${formInput(`type="number" name="occurrence_count" aria-label="Number of times" min="1" step="1" ${value(s.occurrence_count)}`, "w-24")} times`)}
    </div>
  </fieldset>
  <div id="schedule-category" data-tx-type-target="categoryField"${income ? ' class="hidden"' : ""}>
    <input type="hidden" ${value(categoryDate)} data-transaction-entry-target="date" data-schedule-form-target="categoryDate" data-action="change->transaction-entry#showMonth">
    <div data-transaction-entry-target="choices">${entryCategoryField(choices, keep)}</div>
    <p class="-mt-2 mb-3 text-xs text-gray-500">Later months use their category of the same name in the same group.</p>
  </div>
  <label class="mb-4 flex items-center gap-3 text-sm">
    <input type="checkbox" name="needs_approval" value="1" role="switch" class="h-5 w-5"${s.needs_approval ? " checked" : ""}>
    <span><span class="font-semibold">Wait for my approval</span> <span class="text-gray-500">— each date waits in the unassigned queue until you approve or skip it</span></span>
  </label>
  ${formField("Notes", formTextarea(`name="notes" rows="2" placeholder="Optional note…"`).replace("></textarea>", `>${escape(s.notes ?? "")}</textarea>`))}
  <p class="mb-3 text-xs text-gray-500">Dates before today are not entered: a schedule enters what comes due from now on.</p>
  <p id="schedule-form-error" role="alert" class="mb-3 text-sm text-red-700" data-transaction-entry-target="error" hidden></p>
  ${formActions(schedule ? "Save" : "Add Schedule", {
    cancelHref: "/scheduled",
    ...(schedule ? { deleteLabel: "Delete", deleteAttrs: `id="delete-schedule-btn"` } : {}),
  })}
</form>`;
  const title = schedule ? `Edit schedule: ${escape(schedule.name)}` : "New Schedule";
  return pageHeader(title, cancelLink()) + formCard(form, { maxWidth: "xl" });
}

export function scheduleMissingPage() {
  return pageHeader("Edit Schedule", cancelLink()) + emptyState("This schedule no longer exists.");
}

/** The word after "Every" for a frequency. */
export function unitOf(frequency) {
  return { days: "days", weeks: "weeks", years: "years" }[frequency] ?? "months";
}

// Internal

function cancelLink() {
  return `<a href="/scheduled" data-navigate="/scheduled" class="btn-secondary">Cancel</a>`;
}

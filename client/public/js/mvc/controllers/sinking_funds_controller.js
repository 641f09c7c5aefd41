// Savings goals filled by hand: the list with adding, using and deleting
// money, and the pages that create and edit a fund.

import { ApplicationController } from "./application_controller.js";
import { SinkingFund } from "../models/index.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { focusName, onSubmit } from "./_form_submit.js";
import { fundsPage } from "../views/sinking_funds/index.js";
import { newFundPage } from "../views/sinking_funds/new.js";
import { editFundPage, fundMissingPage } from "../views/sinking_funds/edit.js";
import { fundAttributes } from "../views/sinking_funds/_fields.js";
import { withdrawModal } from "../views/sinking_funds/withdraw_modal.js";
import { formatCurrency } from "../views/shared/_helpers.js";
import { newStep } from "../../history/step.js";
import { localToday } from "../../schedules/recurrence.js";

const LIST_PATH = "/sinking_funds";

export class SinkingFundsController extends ApplicationController {
  async index() {
    await this.#drawList();
  }

  async new() {
    this.render(newFundPage(await SinkingFund.tieChoices()));
    const form = document.getElementById("new-fund-form");
    focusName(form);
    onSubmit(form, async (data) => {
      if (reportInvalid(form)) return;
      const attrs = withTiedOn(fundAttributes(data));
      await SinkingFund.create(
        { ...attrs, current_amount: 0, user_id: 1 },
        { step: newStep(`add sinking fund ${attrs.name}`) },
      );
      this.navigate(LIST_PATH);
    });
  }

  async show() {
    this.navigate(LIST_PATH);
  }

  async edit({ id }) {
    const [fund, tieChoices] = await Promise.all([SinkingFund.find(id), SinkingFund.tieChoices()]);
    if (!fund) {
      this.render(fundMissingPage());
      return;
    }
    this.render(editFundPage(fund, tieChoices));
    const form = document.getElementById("edit-fund-form");
    focusName(form);
    onSubmit(form, async (data) => {
      if (reportInvalid(form)) return;
      const attrs = withTiedOn(fundAttributes(data), fund);
      await SinkingFund.update(fund.id, attrs, { step: newStep(`edit sinking fund ${attrs.name ?? fund.name}`) });
      this.navigate(LIST_PATH);
    });
  }

  // Internal

  /** Reads every fund and draws the list in place: no history entry, so an action keeps the path. */
  async #drawList() {
    const funds = await SinkingFund.all();
    this.render(fundsPage(funds));
    this.#bindCards(new Map(funds.map((fund) => [String(fund.id), fund])));
  }

  #bindCards(fundsById) {
    const page = this.mainContent;
    for (const button of page.querySelectorAll("[data-action-delete-fund]")) {
      button.addEventListener("click", async () => {
        const { fundId, fundName } = button.dataset;
        if (!(await confirmDialog(`Delete "${fundName}"?`))) return;
        await SinkingFund.destroy(fundId, { step: newStep(`delete sinking fund ${fundName}`) });
        await this.#redraw();
      });
    }
    for (const form of page.querySelectorAll("[data-deposit-form]")) {
      onSubmit(form, async (data) => {
        const amount = parseFloat(data.get("amount"));
        if (!(amount > 0)) return;
        const name = fundsById.get(form.dataset.fundId)?.name ?? "a fund";
        const step = newStep(`add ${formatCurrency(amount)} to ${name}`);
        await SinkingFund.deposit(form.dataset.fundId, amount, { step });
        await this.#redraw();
      });
    }
    for (const button of page.querySelectorAll("[data-action-withdraw-fund]")) {
      button.addEventListener("click", () => this.#askWithdrawal(fundsById.get(button.dataset.fundId)));
    }
  }

  #askWithdrawal(fund) {
    if (!fund) return;
    this.renderModal(withdrawModal(fund));
    const form = document.getElementById("withdraw-fund-form");
    form.querySelector('[name="amount"]').focus();
    onSubmit(form, async (data) => {
      // An empty answer counts as 0, which takes nothing out.
      const amount = parseFloat(data.get("amount") || "0");
      closeModal();
      if (!(amount > 0)) return;
      const step = newStep(`take ${formatCurrency(amount)} from ${fund.name}`);
      await SinkingFund.withdraw(fund.id, amount, { step });
      await this.#redraw();
    });
  }

  // After a write the list is drawn again, unless the user has left it meanwhile.
  async #redraw() {
    if (document.getElementById("sinking-funds-page")) await this.#drawList();
  }
}

/**
 * The fund's attributes with `tied_on`, the day from which its tied category's
 * spending counts: today for a new tie or a change of category, kept for the
 * same tie, null with none. Spending before a tie was never meant for the fund.
 */
function withTiedOn(attrs, fund = null) {
  if (attrs.tied_category_name === null) return { ...attrs, tied_on: null };
  const same = fund && fund.tied_group_name === attrs.tied_group_name && fund.tied_category_name === attrs.tied_category_name;
  return { ...attrs, tied_on: same && fund.tied_on ? fund.tied_on : localToday() };
}

// The fund forms skip the web view's own check: it refuses a date field that
// was cleared after holding a date (its validity says valid, the form check
// says not), so a target date could never be removed. Each field is checked here.
function reportInvalid(form) {
  const invalid = [...form.elements].find((field) => field.willValidate && !field.validity.valid);
  invalid?.reportValidity();
  return Boolean(invalid);
}

function closeModal() {
  document.getElementById("modal")?.replaceChildren();
}

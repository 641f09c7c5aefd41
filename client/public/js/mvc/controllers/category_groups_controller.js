// Creating, renaming and deleting category groups. Groups are shared by every
// month, so each of these ends on the current month's budget page.

import { ApplicationController } from "./application_controller.js";
import { currentMonth } from "../views/shared/_helpers.js";
import { CategoryGroup } from "../models/index.js";
import { confirmDialog } from "../../confirm_dialog.js";
import { focusName, onSubmit } from "./_form_submit.js";
import { newGroupModal } from "../views/category_groups/new.js";
import { editGroupPage, groupMissingPage } from "../views/category_groups/edit.js";
import { newStep } from "../../history/step.js";

export class CategoryGroupsController extends ApplicationController {
  async new() {
    this.renderModal(newGroupModal(), { onClose: () => this.#showCurrentMonth() });
    const form = document.getElementById("new-group-form");
    focusName(form);
    onSubmit(form, async (data) => {
      const name = data.get("name");
      await CategoryGroup.create({ name, position: 0 }, { step: newStep(`add group ${name}`) });
      document.getElementById("modal").replaceChildren();
      this.#showCurrentMonth();
    });
  }

  async edit({ id }) {
    const group = await CategoryGroup.find(id);
    if (!group) {
      this.render(groupMissingPage());
      return;
    }

    this.render(editGroupPage(group));
    const form = document.getElementById("edit-group-form");
    focusName(form);
    onSubmit(form, async (data) => {
      const name = data.get("name");
      await CategoryGroup.update(group.id, { name }, { step: newStep(`rename group ${group.name} to ${name}`) });
      this.#showCurrentMonth();
    });
    document.getElementById("delete-group-btn").addEventListener("click", async () => {
      if (!(await confirmDialog(`Delete "${group.name}"?`))) return;
      await CategoryGroup.destroy(group.id, { step: newStep(`delete group ${group.name}`) });
      this.#showCurrentMonth();
    });
  }

  // Internal

  #showCurrentMonth() {
    this.navigate(`/budgets/${currentMonth()}`);
  }
}

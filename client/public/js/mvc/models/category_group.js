import { ApplicationModel } from "./application_model.js";

export class CategoryGroup extends ApplicationModel {
  static get tableName() {
    return "category_groups";
  }

  static all() {
    return this.exec("SELECT * FROM category_groups ORDER BY position, name");
  }
}

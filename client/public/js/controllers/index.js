// Every Stimulus controller of the application, registered under its identifier.
// Each behaviour adds its line here when it lands.

import NavController from "./nav_controller.js";
import BudgetCategoryController from "./budget_category_controller.js";

export function registerControllers(application) {
  application.register("nav", NavController);
  application.register("budget-category", BudgetCategoryController);
}

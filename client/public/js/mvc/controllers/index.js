// Page controllers by class name, as the route table names them. A route whose
// controller is not listed here shows the not-found text; each page adds its
// controller here when it lands, e.g.
//   import { BudgetsController } from "./budgets_controller.js";
//   export const pageControllers = { BudgetsController };

export const pageControllers = Object.freeze({});

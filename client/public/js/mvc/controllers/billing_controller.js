// The billing page. It only draws; the "billing" behaviour that wraps the page
// loads the balance, the usage and the payment methods when it connects.

import { ApplicationController } from "./application_controller.js";
import { billingPage } from "../views/billing/show.js";

export class BillingController extends ApplicationController {
  async show() {
    this.render(billingPage());
  }
}

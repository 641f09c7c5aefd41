// The data page. It only draws; the export and the import are done by the
// "data" behaviour bound to each of its two cards.

import { ApplicationController } from "./application_controller.js";
import { dataPage } from "../views/data/show.js";

export class DataController extends ApplicationController {
  async show() {
    this.render(dataPage());
  }
}

// The link page of the main window: opens the bank window and waits for the
// one result it sends back.

import { ApplicationController } from "./application_controller.js";
import { storePlaidConnection } from "../../plaid_store.js";
import { LINK_BILLING, LINK_EXIT, LINK_SUCCESS } from "../../plaid_link_result.js";
import { linkErrorBox, linkPage } from "../views/banks/link.js";

const RESULT_EVENT = "plaid-link-result";
const BANK_WINDOW = { label: "plaid-link", url: "/plaid_link_window.html", title: "Connect a Bank", width: 500, height: 700 };
const LINK_PATH = "/banks/link";

export class BanksController extends ApplicationController {
  async link() {
    this.render(linkPage());
    let unlisten = null;
    let subscribed = true;
    const unsubscribe = () => {
      subscribed = false;
      unlisten?.();
    };
    try {
      const shell = await import("../../vendor/shell-bindings.js");
      unlisten = await shell.listen(RESULT_EVENT, ({ payload }) => {
        if (!subscribed) return;
        unsubscribe();
        this.#handleResult(payload ?? {});
      });
      const { label, ...options } = BANK_WINDOW;
      const bankWindow = new shell.WebviewWindow(label, options);
      bankWindow.once("window://error", ({ payload }) => {
        unsubscribe();
        this.#showError(`Could not open bank connection window: ${payload}`);
      });
    } catch (error) {
      unsubscribe();
      this.#showError(`Could not open bank connection window: ${error?.message ?? error}`);
    }
  }

  // Internal

  async #handleResult(result) {
    switch (result.type) {
      case LINK_EXIT:
        if (location.pathname === LINK_PATH) this.navigate("/accounts");
        return;
      case LINK_BILLING:
        this.navigate("/billing");
        return;
      case LINK_SUCCESS:
        await this.#store(result);
        return;
      default:
    }
  }

  async #store({ external_id, institution_name, accounts }) {
    const statusText = document.getElementById("plaid-status-text");
    if (statusText) statusText.textContent = "Saving data…";
    try {
      await storePlaidConnection({ external_id, institution_name, accounts });
      this.navigate("/accounts");
    } catch (error) {
      this.#showError(`Error saving data: ${error?.message ?? error}`);
    }
  }

  #showError(message) {
    const status = document.getElementById("plaid-status");
    if (status) status.innerHTML = linkErrorBox(message);
  }
}

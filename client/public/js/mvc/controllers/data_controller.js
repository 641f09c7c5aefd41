// The data page. It reads what the page tells besides its two cards (what the
// import staged before the reload did, the kept backups) and draws; the export,
// the import and the restore are done by the "data" behaviour of each card.

import { ApplicationController } from "./application_controller.js";
import { dataPage } from "../views/data/show.js";
import { importOutcome } from "../../db.js";
import { listBackups } from "../../backups/catalogue.js";
import { takeStagedImportNote } from "../../staged_import_note.js";
import { StoreContents } from "../models/store_contents.js";

export class DataController extends ApplicationController {
  async show() {
    const note = takeStagedImportNote();
    const [outcome, backups] = await Promise.all([
      note ? importOutcome() : null,
      // Without the SQL service's list the page still offers export and import.
      listBackups().catch((error) => {
        console.warn("[data] cannot list the backups:", error?.message ?? error);
        return null;
      }),
    ]);
    let result = null;
    if (note && outcome) {
      result = { ...note, ...outcome, contents: outcome.applied ? await StoreContents.summary() : null };
    }
    this.render(dataPage({ result, backups }));
  }
}

// The data page. It reads what the page tells besides its two cards (what the
// import staged before the reload did, the kept backup) and draws; the export,
// the import and the restore are done by the "data" behaviour of each card.

import { ApplicationController } from "./application_controller.js";
import { dataPage } from "../views/data/show.js";
import { importOutcome } from "../../db.js";
import { findBackup } from "../../store_backup.js";
import { takeStagedImportNote } from "../../staged_import_note.js";
import { StoreContents } from "../models/store_contents.js";

export class DataController extends ApplicationController {
  async show() {
    const note = takeStagedImportNote();
    const [outcome, backup] = await Promise.all([
      note ? importOutcome() : null,
      // Without the file service the page still offers export and import.
      findBackup().catch(() => null),
    ]);
    let result = null;
    if (note && outcome) {
      result = { ...note, ...outcome, contents: outcome.applied ? await StoreContents.summary() : null };
    }
    this.render(dataPage({ result, backup }));
  }
}

// The data page. It reads what the page tells besides its cards (what the
// import staged before the reload did, the kept backups, budget sync) and
// draws; the export, the import, the restore and the sync set-up are done by
// the behaviours of the cards.

import { ApplicationController } from "./application_controller.js";
import { dataPage } from "../views/data/show.js";
import { importOutcome } from "../../db.js";
import { listBackups } from "../../backups/catalogue.js";
import { takeStagedImportNote } from "../../staged_import_note.js";
import { StoreContents } from "../models/store_contents.js";
import { budgetSyncStatus, syncApi, syncHost } from "../../budget_sync/budget_sync.js";

export class DataController extends ApplicationController {
  async show() {
    const note = takeStagedImportNote();
    const [outcome, backups, sync] = await Promise.all([
      note ? importOutcome() : null,
      // Without the SQL service's list the page still offers export and import.
      listBackups().catch((error) => {
        console.warn("[data] cannot list the backups:", error?.message ?? error);
        return null;
      }),
      readSync(),
    ]);
    let result = null;
    if (note && outcome) {
      result = { ...note, ...outcome, contents: outcome.applied ? await StoreContents.summary() : null };
    }
    this.render(dataPage({ result, backups, sync }));
  }
}

// Internal

// What the sync cards show; each read that fails is said on its card.
async function readSync() {
  const shown = budgetSyncStatus();
  const sync = { notice: shown.state === "error" && shown.halted ? shown.message : null };
  try {
    sync.status = await syncHost().status();
  } catch (error) {
    return { ...sync, status: null, problem: messageOf(error) };
  }
  try {
    if (sync.status.enabled) sync.devices = (await syncApi().devices(sync.status.budgetId)).devices ?? [];
    else sync.budgets = (await syncApi().budgets()).budgets ?? [];
  } catch (error) {
    sync.devicesProblem = sync.budgetsProblem = messageOf(error);
  }
  return sync;
}

function messageOf(error) {
  return error?.message ?? String(error);
}

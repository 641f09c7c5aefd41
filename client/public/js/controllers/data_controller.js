import { Controller } from "@hotwired/stimulus";
import { dbExport, stageImport } from "../db.js";
import { confirmDialog } from "../confirm_dialog.js";
import { stageRestore } from "../backups/catalogue.js";
import { noteStagedImport } from "../staged_import_note.js";
import { exportProblem, savedLine, takenAtLabel } from "../mvc/views/data/show.js";

const EXPORT_NAME = "tallyfern.sqlite3";
const EXPORT_TYPE = "application/x-sqlite3";
// Every SQLite database file begins with these 16 bytes.
const SQLITE_HEADER = new TextEncoder().encode("SQLite format 3\0");
// The reload after staging lands here, where the outcome is told.
const AFTER_IMPORT_PATH = "/data";

// Saving the whole database as a file, staging a saved file (or a kept
// backup) to replace it at the next start. The data page holds one instance
// per card.
export default class extends Controller {
  static targets = ["downloadBtn", "exportStatus", "fileInput", "fileName", "importBtn", "importStatus", "restoreStatus"];

  // Lifecycle

  connect() {
    if (this.hasExportStatusTarget) this._listenForSaves();
  }

  disconnect() {
    this.disconnected = true;
    this.stopListening?.();
  }

  // Actions

  async download() {
    const button = this.downloadBtnTarget;
    const label = button.textContent;
    button.disabled = true;
    button.textContent = "Preparing…";
    this.exportStatusTarget.replaceChildren();
    try {
      const file = new File([await dbExport()], EXPORT_NAME, { type: EXPORT_TYPE });
      const url = URL.createObjectURL(file);
      const link = document.createElement("a");
      link.href = url;
      link.download = EXPORT_NAME;
      link.hidden = true;
      document.body.append(link);
      this.awaitingSave = true;
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    } catch (error) {
      alert(`Download failed: ${messageOf(error)}`);
    } finally {
      button.disabled = false;
      button.textContent = label;
    }
  }

  /** Shows the file the last export saved in the file manager; the host knows it by number only. */
  async showSaved() {
    try {
      const { showDownload } = await import("../vendor/shell-bindings.js");
      await showDownload(this.savedId);
    } catch (error) {
      this.exportStatusTarget.innerHTML = exportProblem(`Could not show the file: ${messageOf(error)}`);
    }
  }

  pickFile() {
    this.fileInputTarget.click();
  }

  onFileChange() {
    const [file] = this.fileInputTarget.files;
    // Cancelling the chooser keeps the file chosen before, as the page shows it.
    if (!file) return;
    this.file = file;
    this.fileNameTarget.textContent = file.name;
    this.importStatusTarget.textContent = "";
    this.importBtnTarget.disabled = false;
  }

  async import() {
    const file = this.file;
    if (!file) return;
    this.importBtnTarget.disabled = true;
    try {
      // A file that is not a database would replace the store at the next start; refuse it here.
      if (!(await startsWithSqliteHeader(file))) {
        throw new Error(`${file.name} is not an SQLite database file. Nothing was imported; your data is unchanged.`);
      }
      if (!(await confirmDialog(`Replace all data with ${file.name}? Your current data is kept as a backup.`))) {
        this.importBtnTarget.disabled = false;
        return;
      }
      this.importStatusTarget.textContent = "Importing…";
      await stageImport(new Uint8Array(await file.arrayBuffer()));
      this._reloadAfterStaging({ kind: "import", file: file.name }, this.importStatusTarget, "Imported — reloading…");
    } catch (error) {
      this.importStatusTarget.textContent = `Error: ${messageOf(error)}`;
      this.importBtnTarget.disabled = false;
    }
  }

  async restore({ currentTarget: button, params: { name, takenAt } }) {
    const question =
      `Replace all data with the backup of ${takenAtLabel(takenAt)}? ` +
      "Your current data is kept as one more backup first.";
    button.disabled = true;
    try {
      if (!(await confirmDialog(question))) {
        button.disabled = false;
        return;
      }
      this.restoreStatusTarget.textContent = "Restoring…";
      await stageRestore(name);
      this._reloadAfterStaging({ kind: "restore" }, this.restoreStatusTarget, "Restored — reloading…");
    } catch (error) {
      this.restoreStatusTarget.textContent = `Error: ${messageOf(error)}`;
      button.disabled = false;
    }
  }

  // Internal

  // The app starts again; opening the store puts the staged file in its place.
  _reloadAfterStaging(note, status, text) {
    noteStagedImport(note);
    status.textContent = text;
    window.location.assign(AFTER_IMPORT_PATH);
  }

  // The host tells the page where a download went once it is written.
  async _listenForSaves() {
    const { inShell, listen } = await import("../vendor/shell-bindings.js");
    if (!inShell()) return;
    const stops = await Promise.all([
      listen("download://saved", ({ payload }) => this._saved(payload)),
      listen("download://failed", ({ payload }) => this._saveFailed(payload)),
    ]);
    this.stopListening = () => stops.forEach((stop) => stop());
    if (this.disconnected) this.stopListening();
  }

  _saved(payload) {
    if (!this.awaitingSave || typeof payload?.shown !== "string") return;
    this.awaitingSave = false;
    this.savedId = payload.id;
    this.exportStatusTarget.innerHTML = savedLine(payload.shown);
  }

  _saveFailed(payload) {
    if (!this.awaitingSave) return;
    this.awaitingSave = false;
    this.exportStatusTarget.innerHTML = exportProblem(`Download failed: ${payload?.message ?? "unknown error"}`);
  }
}

// Internal

async function startsWithSqliteHeader(file) {
  const head = new Uint8Array(await file.slice(0, SQLITE_HEADER.length).arrayBuffer());
  return head.length === SQLITE_HEADER.length && head.every((byte, i) => byte === SQLITE_HEADER[i]);
}

function messageOf(error) {
  return error?.message ?? String(error);
}

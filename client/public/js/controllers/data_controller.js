import { Controller } from "@hotwired/stimulus";
import { dbExport, stageImport } from "../db.js";

const EXPORT_NAME = "tallyfern.sqlite3";
const EXPORT_TYPE = "application/x-sqlite3";
// Every SQLite database file begins with these 16 bytes.
const SQLITE_HEADER = new TextEncoder().encode("SQLite format 3\0");

// Saving the whole database as a file, and staging a saved file to replace it
// at the next start. The data page holds one instance per card.
export default class extends Controller {
  static targets = ["downloadBtn", "fileInput", "fileName", "importBtn", "importStatus"];

  // Actions

  async download() {
    const button = this.downloadBtnTarget;
    const label = button.textContent;
    button.disabled = true;
    button.textContent = "Preparing…";
    try {
      const file = new File([await dbExport()], EXPORT_NAME, { type: EXPORT_TYPE });
      const url = URL.createObjectURL(file);
      const link = document.createElement("a");
      link.href = url;
      link.download = EXPORT_NAME;
      link.hidden = true;
      document.body.append(link);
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

  pickFile() {
    this.fileInputTarget.click();
  }

  onFileChange() {
    const [file] = this.fileInputTarget.files;
    // Cancelling the chooser keeps the file chosen before, as the page shows it.
    if (!file) return;
    this.file = file;
    this.fileNameTarget.textContent = file.name;
    this.importBtnTarget.disabled = false;
  }

  async import() {
    const file = this.file;
    if (!file) return;
    this.importBtnTarget.disabled = true;
    this.importStatusTarget.textContent = "Importing…";
    try {
      // A file that is not a database would replace the store at the next start; refuse it here.
      if (!(await startsWithSqliteHeader(file))) {
        throw new Error(`${file.name} is not an SQLite database file. Nothing was imported; your data is unchanged.`);
      }
      await stageImport(new Uint8Array(await file.arrayBuffer()));
      this.importStatusTarget.textContent = "Imported — reloading…";
      window.location.assign("/");
    } catch (error) {
      this.importStatusTarget.textContent = `Error: ${messageOf(error)}`;
      this.importBtnTarget.disabled = false;
    }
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

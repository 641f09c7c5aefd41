// The data page: one card to save the whole database file, one to restore one.
// Each card is an instance of the "data" behaviour.

import { cardWithHeader, pageHeader } from "../../../../slabkit/slabkit.js";

export function dataPage() {
  const exportCard = cardWithHeader(
    "Export Database",
    `<div data-controller="data">` +
      `<p class="mb-4 text-sm text-gray-600">Downloads a copy of your local SQLite database. Keep it as a backup or open it in any SQLite-compatible tool.</p>` +
      `<button type="button" class="btn-primary" data-data-target="downloadBtn" data-action="data#download">Download tallyfern.sqlite3</button>` +
      `</div>`,
  );
  const importCard = cardWithHeader(
    "Import Database",
    `<div data-controller="data">` +
      `<p class="mb-1 text-sm text-gray-600">Replaces your current data with a previously exported <code class="rounded bg-stone-100 px-1">.sqlite3</code> file.</p>` +
      `<p class="mb-4 text-sm text-gray-600">The app will reload automatically after import.</p>` +
      `<input type="file" accept=".sqlite3,.db" class="hidden" data-data-target="fileInput" data-action="change->data#onFileChange">` +
      `<div class="mb-4 flex min-w-0 flex-wrap items-center gap-3">` +
      `<button type="button" class="btn-secondary" data-action="data#pickFile">Choose File</button>` +
      `<span class="min-w-0 break-all text-sm text-gray-600" data-data-target="fileName">No file chosen</span></div>` +
      `<button type="button" class="btn-danger disabled:cursor-not-allowed disabled:opacity-50" data-data-target="importBtn" data-action="data#import" disabled>Import &amp; Reload</button>` +
      `<p class="mt-3 min-h-[1.25rem] break-words text-sm text-red-600" role="status" data-data-target="importStatus"></p>` +
      `</div>`,
  );
  return pageHeader("Save Data") + `<div class="grid max-w-3xl gap-6">${exportCard}${importCard}</div>`;
}

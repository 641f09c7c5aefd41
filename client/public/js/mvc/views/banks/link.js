// The link page of the main window: one status card while the bank window runs.

import { card, escape } from "../../../../slabkit/slabkit.js";

export function linkPage() {
  return (
    `<div id="banks-link-page" class="mx-auto max-w-xl">` +
    `<h1 class="sk-page-title mb-4">Connect a Bank</h1>` +
    card(
      `<div id="plaid-status" class="py-6 text-center">` +
        `<p id="plaid-status-text" class="text-sm text-gray-700" role="status">Opening bank connection…</p>` +
        `<p class="mt-2 text-xs text-gray-500">Finish in the bank window. This page moves on by itself.</p>` +
        `</div>`,
    ) +
    `</div>`
  );
}

/** The content of the status card after a failure; `message` is plain text. */
export function linkErrorBox(message) {
  return (
    `<div role="alert" class="rounded border-2 border-red-600 bg-red-50 px-4 py-3 text-left text-sm text-red-700 break-words">` +
    `${escape(message)}</div>`
  );
}

import { escape } from "./_helpers.js";

const BUTTON =
  "rounded border border-gray-400 bg-white px-2 py-0.5 font-semibold text-gray-900 hover:border-black " +
  "focus:outline-none focus:ring-2 focus:ring-yellow-400 disabled:opacity-40";

/**
 * The undo status line: `text` (what the last step or undo did, or null),
 * and an Undo and a Redo button titled with the step each would take
 * (`undo`, `redo`: { label } or null). Empty when there is nothing to say.
 */
export function undoStatusLine({ text, undo, redo }) {
  if (!text && !undo && !redo) return "";
  const button = (action, name, step, keys, shortcut) =>
    `<button type="button" data-action="undo-status#${action}" class="${BUTTON}"${step ? "" : " disabled"}
      title="${escape(step ? `${name}: ${step.label} (${keys})` : `Nothing to ${name.toLowerCase()}`)}"
      aria-keyshortcuts="${shortcut}">${name}</button>`;
  return `<div class="flex flex-wrap items-center justify-end gap-x-3 gap-y-1 py-1.5 text-xs text-gray-700">
    <span data-undo-status-text class="min-w-0 break-words">${escape(text ?? "")}</span>
    <span class="flex shrink-0 gap-2">
      ${button("undo", "Undo", undo, "Ctrl+Z", "Control+Z")}
      ${button("redo", "Redo", redo, "Ctrl+Shift+Z", "Control+Shift+Z Control+Y")}
    </span>
  </div>`;
}

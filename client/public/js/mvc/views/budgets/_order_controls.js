// The controls that move a group or a category within its list on the budget
// page: a drag handle for the pointer and "Move up" / "Move down" buttons for
// everyone else. The "budget-order" controller around the groups takes their
// events; each item says where it stands, so the first has no way up and the
// last no way down.

import { escape } from "../../../../slabkit/slabkit.js";

const ctl = "budget-order";

/**
 * The handle that starts a drag. Buttons and Alt+Arrow keys do the same for
 * keyboards and screen readers, so the handle itself is left out of both.
 */
export function dragHandle(classes = "") {
  return (
    `<span class="cursor-grab select-none text-gray-400 hover:text-black ${classes}" draggable="true" aria-hidden="true" ` +
    `title="Drag to move" data-${ctl}-target="handle">⠿</span>`
  );
}

/** `name` is the item's label as the user reads it ("Groceries", "group Bills"); `place` is { first, last }. */
export function moveButtons(name, { first, last }) {
  return moveButton("up", "▲", name, first) + moveButton("down", "▼", name, last);
}

function moveButton(direction, glyph, name, disabled) {
  return (
    `<button type="button" class="sk-icon-btn sk-hover-black min-w-6 px-0 text-xs disabled:pointer-events-none disabled:opacity-30" ` +
    `title="Move ${direction}" aria-label="Move ${escape(name)} ${direction}" aria-keyshortcuts="Alt+Arrow${direction === "up" ? "Up" : "Down"}" ` +
    `data-${ctl}-target="${direction}"${disabled ? " disabled" : ""}>${glyph}</button>`
  );
}

// What "Copy from <month>" says when it had nothing to copy.

import { alertBox, monthLabel } from "../../../../slabkit/slabkit.js";

/** The notice above the budget page when `fromMonth` has no categories. */
export function nothingToCopyNotice(fromMonth) {
  return (
    `<div id="copy-from-notice" role="status" class="mb-4">` +
    alertBox(`${monthLabel(fromMonth)} has no categories to copy.`, { padding: "sm" }) +
    `</div>`
  );
}

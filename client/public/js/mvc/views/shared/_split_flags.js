// The notice of transactions whose split parts another computer's changes
// left apart from their amounts, on the dashboard and the data page.

import { alertBox } from "../../../../slabkit/slabkit.js";

/** The notice of transactions whose split parts stopped adding up; empty for none. */
export function splitFlagsNotice(count) {
  if (!(count > 0)) return "";
  const what = count === 1 ? "1 transaction has" : `${count.toLocaleString("en-US")} transactions have`;
  return alertBox(
    `<p id="split-flags-notice"><strong>Split parts don't add up:</strong> ${what} split parts that no longer add up to ` +
      `the amount after changes from another computer. Open each marked transaction's split and save it again. ` +
      `<a href="/transactions" data-navigate="/transactions" class="font-semibold underline">Show transactions</a></p>`,
    { color: "red" },
  );
}

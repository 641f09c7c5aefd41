// One way for every page to ask a yes/no question, through the native dialog.

/**
 * Asks `message` in the native warning dialog with the buttons "Ok" and "Cancel".
 * Resolves to true only for "Ok"; rejects when the dialog service fails.
 */
export async function confirmDialog(message) {
  // Loaded on first use, so a page works even where the native bindings are absent.
  const { dialogConfirm } = await import("./vendor/shell-bindings.js");
  const answer = await dialogConfirm(message, {
    title: "Tallyfern",
    kind: "warning",
    okLabel: "Ok",
    cancelLabel: "Cancel",
  });
  return answer === true;
}

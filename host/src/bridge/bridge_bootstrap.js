// Injected at document start into frames of the app's own origin only. The
// per-launch secret never leaves this closure: frames of other origins share
// the message handler but can neither see this script nor forge a call.
(() => {
  const secret = @SECRET@;
  const label = @LABEL@;
  const handler = window.webkit?.messageHandlers?.tallyfern;
  if (!handler) return;

  // bytes: Base64 text of a byte array sent beside the arguments. Answers
  // arrive as JSON text.
  const invoke = async (command, args = {}, bytes) =>
    JSON.parse(
      await handler.postMessage(bytes === undefined ? { secret, command, args } : { secret, command, args, bytes }),
    );

  const listeners = new Map();
  const listen = (event, callback) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (message) => callback(message);
    listeners.get(event).add(entry);
    return () => listeners.get(event)?.delete(entry);
  };
  const deliver = (event, payload) => {
    for (const callback of [...(listeners.get(event) ?? [])]) {
      try {
        callback({ event, payload });
      } catch (error) {
        console.error(`[shell] listener of ${event} failed`, error);
      }
    }
  };

  Object.defineProperty(window, "__TALLYFERN__", {
    value: Object.freeze({ invoke, listen, deliver, label }),
  });

  // alert shows a native message dialog and does not wait for it.
  window.alert = (message) => {
    invoke("dialog:message", { message: String(message ?? "") }).catch(() => {});
  };
  // confirm must answer at once, and no native dialog can: it answers no, so
  // "if (confirm(...))" never goes ahead without the user. Confirmations go
  // through dialogConfirm.
  window.confirm = () => {
    console.warn("[bridge] confirm is unavailable: use dialogConfirm");
    return false;
  };

  // Links meant for a new tab open in the system's handler instead.
  document.addEventListener(
    "click",
    (event) => {
      const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
      if (!link || link.target !== "_blank") return;
      if (!/^(https?:\/\/|mailto:|tel:)/i.test(link.href)) return;
      event.preventDefault();
      invoke("shell:open", { target: link.href }).catch((error) => console.error("[shell] open failed", error));
    },
    true,
  );
})();

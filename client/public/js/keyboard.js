// Keyboard use of the whole application, in one place: the shortcuts of the
// navigation, the skip link, and dialogs that take the focus, keep it, close
// on Escape and give it back to what opened them.

import { navigate } from "./router.js";
import { redoLatest, undoLatest } from "./history/undo_history.js";

const DIALOG = '[role="dialog"][aria-modal="true"]';
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Ctrl with these keys; none of them is bound by WebKitGTK or by the host window.
const NEW_TRANSACTION = { key: "n", path: "/transactions/new", focus: "#main-content form input:not([type=hidden])" };
const SEARCH_TRANSACTIONS = { key: "f", path: "/transactions", focus: '#tx-filter-form input[name="q"]' };

/** The shortcut of a section's navigation link, "Ctrl+1" to "Ctrl+9"; null past the ninth. */
export function sectionShortcut(index) {
  return index < 9 ? `Ctrl+${index + 1}` : null;
}

/** The shortcuts that open the new-transaction form and the transaction search. */
export const SHORTCUTS = Object.freeze({ newTransaction: "Ctrl+N", searchTransactions: "Ctrl+F" });

/**
 * Installs the document's key handling once the shell is drawn. `sections` are
 * the navigation's paths in order; Ctrl+1… opens them.
 */
export function installKeyboard(sections) {
  document.addEventListener("keydown", (event) => onKeyDown(event, sections));
  document.addEventListener("click", skipToContent);
  watchDialogs();
}

// Internal

function onKeyDown(event, sections) {
  const dialog = openDialog();
  if (dialog) {
    if (event.key === "Escape" && !event.defaultPrevented) {
      event.preventDefault();
      dialog.querySelector("[data-close-modal]")?.click();
    } else if (isTab(event)) {
      keepFocusIn(dialog, event);
    }
    // The page behind a modal dialog takes no shortcuts.
    return;
  }
  if (event.key === "Escape") {
    const button = closeStackedMenu();
    if (button) {
      event.preventDefault();
      button.focus();
    }
    return;
  }
  const history = historyKey(event);
  if (history) {
    event.preventDefault();
    if (history === "undo") undoLatest();
    else redoLatest();
    return;
  }
  if (!event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  const key = event.key.toLowerCase();
  const section = /^[1-9]$/.test(key) ? sections[Number(key) - 1] : undefined;
  if (section !== undefined) {
    event.preventDefault();
    open(section, "#main-content > *");
  } else if (key === NEW_TRANSACTION.key || key === SEARCH_TRANSACTIONS.key) {
    const target = key === NEW_TRANSACTION.key ? NEW_TRANSACTION : SEARCH_TRANSACTIONS;
    event.preventDefault();
    open(target.path, target.focus);
  }
}

// Ctrl+Z takes back the newest step, Ctrl+Shift+Z and Ctrl+Y bring it again;
// in a text field they stay the field's own undo of typing.
function historyKey(event) {
  if (!event.ctrlKey || event.altKey || event.metaKey || isEditable(event.target)) return null;
  const key = event.key.toLowerCase();
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  if (key === "y" && !event.shiftKey) return "redo";
  return null;
}

// Fields where typing happens; a select or a button has no typing to undo.
const NOT_TYPED = ["button", "checkbox", "radio", "submit", "reset", "file", "range", "color"];

function isEditable(element) {
  if (!(element instanceof Element)) return false;
  if (element.isContentEditable || element.matches("textarea")) return true;
  return element.matches("input") && !NOT_TYPED.includes(element.type);
}

// With Shift held, GTK reports the Tab key as a key of its own (ISO_Left_Tab),
// which the web view may leave unnamed; its physical key is still Tab.
function isTab(event) {
  return event.key === "Tab" || event.code === "Tab";
}

// The link is an in-page link; following it as one would add a history entry
// that the router draws as a page of its own.
function skipToContent(event) {
  const link = event.target instanceof Element ? event.target.closest("[data-skip-link]") : null;
  if (!link) return;
  event.preventDefault();
  focusMain();
}

// The stacked menu of narrow windows closes on Escape like a dialog, and when
// a shortcut opens a page, through its own button. Answers that button when
// the menu was open, else null.
function closeStackedMenu() {
  const menu = document.querySelector('#app-nav [data-nav-target="menu"]');
  if (!menu || menu.classList.contains("hidden") || !menu.getClientRects().length) return null;
  const button = document.querySelector('#app-nav button[aria-controls]');
  button?.click();
  return button;
}

function focusMain() {
  document.getElementById("main-content")?.focus();
}

/** Navigates and, once the new page shows `selector`, focuses it (the main area when it is no control). */
function open(path, selector) {
  const main = document.getElementById("main-content");
  if (!main) return;
  // The old page may show the same selector; only the new drawing counts.
  const stale = main.firstElementChild;
  const focusWhenDrawn = () => {
    const found = main.querySelector(selector);
    if (!found || (stale && stale.isConnected)) return false;
    if (found.matches(FOCUSABLE)) found.focus();
    else focusMain();
    return true;
  };
  const observer = new MutationObserver(() => focusWhenDrawn() && observer.disconnect());
  observer.observe(main, { childList: true, subtree: true });
  // A page that never draws the selector stops the watch.
  setTimeout(() => observer.disconnect(), 5000);
  closeStackedMenu();
  navigate(path);
}

function openDialog() {
  const dialogs = document.querySelectorAll(DIALOG);
  return dialogs.length ? dialogs[dialogs.length - 1] : null;
}

function focusables(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter((element) => element.getClientRects().length > 0);
}

function keepFocusIn(dialog, event) {
  const inside = focusables(dialog);
  if (!inside.length) return;
  const first = inside[0];
  const last = inside[inside.length - 1];
  const active = document.activeElement;
  if (!dialog.contains(active)) {
    event.preventDefault();
    first.focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Dialogs come and go in the modal host and in layers at the end of the body.
 * A new dialog takes the focus (its first field, else its first control); when
 * it goes, the focus returns to what had it before, or to the main area when
 * that was drawn away meanwhile. A dialog drawn again in place (a form shown
 * with its error) keeps the first dialog's opener.
 */
function watchDialogs() {
  const stack = [];
  // A dialog's own code may focus its first field before this sees the
  // dialog, so the opener is the latest focus outside the new dialog.
  const recentFocus = [];
  document.addEventListener("focusin", (event) => {
    recentFocus.push(event.target);
    if (recentFocus.length > 5) recentFocus.shift();
  });
  const openerOf = (dialog) =>
    [document.activeElement, ...recentFocus.slice().reverse()].find(
      (element) => element && element !== document.body && element.isConnected && !dialog.contains(element),
    ) ?? null;
  const update = () => {
    const current = openDialog();
    if (current === (stack.at(-1)?.dialog ?? null)) return;
    let opener = null;
    while (stack.length && !stack.at(-1).dialog.isConnected) opener = stack.pop().opener;
    if (current && current === stack.at(-1)?.dialog) {
      if (opener?.isConnected && current.contains(opener)) opener.focus();
      else focusFirst(current);
    } else if (current) {
      stack.push({ dialog: current, opener: opener ?? openerOf(current) });
      if (!current.contains(document.activeElement)) focusFirst(current);
    } else {
      restoreFocus(opener);
    }
  };
  const observer = new MutationObserver(update);
  observer.observe(document.body, { childList: true });
  const host = document.getElementById("modal");
  if (host) observer.observe(host, { childList: true, subtree: true });
}

/**
 * Gives the focus back to `opener`. Closing a dialog that has an address of its
 * own draws its page again, and the opener comes back as a new element with
 * the same id or link: the focus follows it there, unless the user has moved
 * the focus meanwhile.
 */
function restoreFocus(opener) {
  if (opener?.isConnected) opener.focus();
  else focusMain();
  const main = document.getElementById("main-content");
  const selector = opener && sameElementSelector(opener);
  if (!main || !selector) return;
  const adrift = () => [document.body, main].includes(document.activeElement) || !document.activeElement?.isConnected;
  const observer = new MutationObserver(() => {
    if (opener.isConnected || !adrift()) return;
    const again = main.querySelector(selector);
    if (!again) return;
    again.focus();
    observer.disconnect();
  });
  observer.observe(main, { childList: true, subtree: true });
  setTimeout(() => observer.disconnect(), 3000);
}

function sameElementSelector(element) {
  if (element.id) return `#${CSS.escape(element.id)}`;
  const link = element.getAttribute("data-navigate");
  return link ? `[data-navigate="${CSS.escape(link)}"]` : null;
}

function focusFirst(dialog) {
  const controls = focusables(dialog);
  const field = controls.find((element) => element.matches("input, select, textarea") && !element.closest("[data-close-modal]"));
  (field ?? controls.find((element) => !element.matches("[data-close-modal]")) ?? controls[0] ?? dialog).focus();
}

// The start of the page application: runs once per load of the start document.

import { Application } from "@hotwired/stimulus";
import { registerControllers } from "./controllers/index.js";
import { initRouter, redraw } from "./router.js";
import { escape } from "../slabkit/slabkit.js";
import { isTokenValid } from "./session_token.js";
import { authStoreShell, restoreShellSession } from "./auth_store_shell.js";
import { initDb } from "./db.js";
import { runMigrations } from "./migrations.js";
import { backupBeforeUpdate, backupIfNewDay } from "./backups/triggers.js";
import { initShellPlaidLink } from "./shell_plaid_link.js";
import { SHORTCUTS, installKeyboard, sectionShortcut } from "./keyboard.js";
import { installSignOut } from "./sign_out.js";
import { followSessionEnd } from "./session_ended.js";
import { signInPageFor } from "./sign_in_return.js";
import { postAtEachMidnight, postDueSchedules } from "./schedules/posting.js";
import { scheduleBudgetSync, startBudgetSync } from "./budget_sync/budget_sync.js";

// Importing this module boots the application; other pages that need the token
// check import it from session_token.js instead.
export { isTokenValid };

export const NAV_LINKS = Object.freeze([
  { label: "Dashboard", path: "/" },
  { label: "Budget", path: "/budgets" },
  { label: "Transactions", path: "/transactions" },
  { label: "Accounts", path: "/accounts" },
  { label: "Import", path: "/imports/new" },
  { label: "Sinking Funds", path: "/sinking_funds" },
  { label: "Reports", path: "/reports" },
  { label: "Billing", path: "/billing" },
  { label: "Data", path: "/data" },
]);

// Boot hooks, one per step. A hook whose module has not landed yet stands in for
// it and lets boot go on; its comment is the body that replaces it.
async function openDatabase() {
  await initDb();
  // A backup that cannot be made is logged; the start goes on.
  await runMigrations({ beforeChanges: () => backupBeforeUpdate().catch(() => null) });
  // Every write from here on, the scheduled entries below included, is one to send.
  await startBudgetSync();
  backupIfNewDay().catch(() => null);
}
// Scheduled transactions that came due while the app was closed are entered
// before the first page is drawn, so every page shows them; a failed run is
// logged and tried again at midnight or the next start.
async function postSchedules() {
  try {
    await postDueSchedules();
  } catch (error) {
    console.warn("[application] entering scheduled transactions failed:", error?.message ?? error);
  }
  postAtEachMidnight({ post: postAndShow });
}
// What a midnight run entered shows at once, unless the user is in the middle
// of something (a dialog, a field): then it shows with the next page drawn.
async function postAndShow() {
  const { entered, awaiting } = await postDueSchedules();
  const busy = document.querySelector("#modal > *") || document.activeElement?.matches?.("input, textarea, select");
  if ((entered || awaiting) && !busy) await redraw();
}
async function startDeepLinks() { return initShellPlaidLink(); }
async function restoreSession() { await restoreShellSession(); }
function hasValidSession() { return isTokenValid(authStoreShell.getItem("zelk_token")); }

/** Replaces the body's content with the application shell. */
export function renderShell() {
  document.body.innerHTML = shellHtml();
}

await boot();

// Internal

async function boot() {
  try {
    await openDatabase();
  } catch (error) {
    showDatabaseFailure(error);
    return;
  }
  await postSchedules();

  // Not awaited: its answer may arrive before or after the shell is drawn.
  startDeepLinks().catch((error) => {
    console.warn("[application] deep-link init failed:", error?.message ?? error);
  });

  const onSignInPage = location.pathname.startsWith("/auth.html");
  if (!onSignInPage) await restoreSession();
  if (!onSignInPage && !hasValidSession()) {
    location.href = signInPageFor(location.pathname + location.search);
    return;
  }

  registerControllers(Application.start());
  renderShell();
  installKeyboard(NAV_LINKS.map((link) => link.path));
  installSignOut();
  followSessionEnd().catch((error) => {
    console.warn("[application] cannot hear of a session ended in another window:", error?.message ?? error);
  });
  initRouter();
  if (!onSignInPage) scheduleBudgetSync();
}

function showDatabaseFailure(error) {
  const paragraph = document.createElement("p");
  paragraph.className = "p-8 font-mono text-red-600";
  paragraph.textContent = "DB init failed: " + (error?.message ?? String(error));
  document.body.replaceChildren(paragraph);
}

// The transactions link also names the shortcuts into its pages.
function shortcutTitle(label, path, shortcut) {
  if (path !== "/transactions") return `${label} (${shortcut})`;
  return `${label} (${shortcut}; new: ${SHORTCUTS.newTransaction}, search: ${SHORTCUTS.searchTransactions})`;
}

function navLink({ label, path }, index, classes) {
  const shortcut = sectionShortcut(index);
  const keys = shortcut
    ? ` title="${escape(shortcutTitle(label, path, shortcut))}" aria-keyshortcuts="${escape(shortcut.replace("Ctrl", "Control"))}"`
    : "";
  return `<a href="${escape(path)}" data-navigate="${escape(path)}"${keys} class="text-white hover:text-yellow-400 ${classes}">${escape(label)}</a>`;
}

function shellHtml() {
  const row = NAV_LINKS.map((link, i) => navLink(link, i, "whitespace-nowrap px-1 py-1 text-xs lg:px-2 lg:text-sm")).join("");
  const stacked = NAV_LINKS.map((link, i) => navLink(link, i, "block border-t border-gray-800 px-4 py-2.5")).join("");
  return `
<div class="flex min-h-screen flex-col bg-stone-100 font-mono text-gray-900">
  <a href="#main-content" data-skip-link class="skip-link">Skip to content</a>
  <nav id="app-nav" data-controller="nav" aria-label="Sections" class="bg-black">
    <div class="mx-auto flex h-14 max-w-6xl items-center justify-between gap-4 px-4">
      <a href="/" data-navigate="/" class="text-yellow-400 text-lg font-bold tracking-[0.2em] hover:text-yellow-300">TALLYFERN</a>
      <div class="flex min-w-0 items-center gap-2 md:gap-1">
        <div id="budget-sync-status" data-controller="budget-sync-status" class="flex shrink-0 items-center"></div>
        <div class="hidden items-center md:flex lg:gap-1">${row}</div>
        <button type="button" aria-label="Menu" aria-expanded="false" aria-controls="app-nav-menu" data-action="click->nav#toggle"
          class="rounded px-2 py-1 text-xl leading-none text-white hover:text-yellow-400 md:hidden">☰</button>
      </div>
    </div>
    <div id="app-nav-menu" data-nav-target="menu" class="hidden pb-2 md:hidden">${stacked}</div>
  </nav>
  <div id="undo-status" data-controller="undo-status" role="status" aria-live="polite" class="mx-auto w-full max-w-6xl px-4"></div>
  <div id="flash-container" class="mx-auto w-full max-w-6xl px-4"></div>
  <main id="main-content" tabindex="-1" class="mx-auto w-full max-w-6xl flex-1 px-4 py-6 md:py-8">Loading…</main>
  <footer class="border-t border-gray-300">
    <div class="mx-auto flex max-w-6xl flex-wrap items-center justify-center gap-x-6 gap-y-1 px-4 py-4 text-xs text-gray-600">
      <a href="/terms" data-navigate="/terms" class="hover:text-black hover:underline">Terms of Service</a>
      <a href="/privacy-policy" data-navigate="/privacy-policy" class="hover:text-black hover:underline">Privacy Policy</a>
      <button type="button" data-sign-out class="hover:text-black hover:underline disabled:opacity-50">Sign out</button>
    </div>
  </footer>
  <div id="modal"></div>
</div>`;
}

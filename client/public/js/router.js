// In-app navigation: history entries, dispatch of a path to a page controller
// action, and the marking of the active navigation links.

import { routes, cleanPath, matchRoute, actionParams, isActiveLink, notFoundHtml } from "./routes.js";
import { pageControllers } from "./mvc/controllers/index.js";

export { routes };

/**
 * Adds one history entry for `path` and renders its page. Callers need not
 * wait; the returned promise settles once the page's action has finished.
 */
export function navigate(path) {
  // A new page starts at its top; drawing the same address again (after a
  // change on the page) keeps the reader's place.
  const samePage = new URL(path, location.href).href === location.href;
  history.pushState(null, "", path);
  if (!samePage) window.scrollTo(0, 0);
  return dispatch(path);
}

/** Draws the current page again, in place, without a new history entry. */
export function redraw() {
  return dispatch(currentPath());
}

/** Installs the history and click listeners and renders the current page. Called once at boot. */
export function initRouter() {
  window.addEventListener("popstate", () => dispatch(currentPath()));
  document.addEventListener("click", followInAppLink);
  dispatch(currentPath());
}

// Internal

function currentPath() {
  return location.pathname + location.search;
}

function linkTarget(element) {
  return element.getAttribute("data-navigate") || element.getAttribute("href");
}

function followInAppLink(event) {
  const link = event.target instanceof Element ? event.target.closest("[data-navigate]") : null;
  if (!link) return;
  event.preventDefault();
  navigate(linkTarget(link));
}

function markActiveLinks(path) {
  for (const link of document.querySelectorAll("#app-nav [data-navigate]")) {
    const active = isActiveLink(linkTarget(link), path);
    link.classList.toggle("text-yellow-400", active);
    link.classList.toggle("text-white", !active);
  }
}

// Dispatches are not serialised: whichever action renders last owns the page.
async function dispatch(path) {
  const clean = cleanPath(path);
  markActiveLinks(clean);

  // Before the shell exists there is nowhere to render; the first dispatch of
  // initRouter renders whatever path the history holds by then.
  const main = document.getElementById("main-content");
  if (!main) return;

  const match = matchRoute(clean);
  const Controller = match && pageControllers[match.controller];
  if (typeof Controller?.prototype?.[match.action] !== "function") {
    main.innerHTML = notFoundHtml(path);
    return;
  }
  const params = actionParams(match.params, location.search);
  await new Controller()[match.action](params);
}

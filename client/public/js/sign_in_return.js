// The way back from the sign-in page: the in-app page the user was on when the
// session ended travels in the sign-in page's address and is checked before it
// is followed, so that address can never send the app to another site.

import { matchRoute } from "./routes.js";

export const SIGN_IN_PAGE = "/auth.html";
const RETURN_PARAM = "return";
// Only for parsing: a path that leaves this origin is not an in-app path.
const CHECK_ORIGIN = "http://in-app.invalid";

/** `text` as path and query when it names a page of the app's route table; else null. */
export function inAppPath(text) {
  if (typeof text !== "string" || !text.startsWith("/") || /[\\\u0000-\u001f]/.test(text)) return null;
  let url;
  try {
    url = new URL(text, `${CHECK_ORIGIN}/`);
  } catch {
    return null;
  }
  if (url.origin !== CHECK_ORIGIN || !matchRoute(url.pathname)) return null;
  return url.pathname + url.search;
}

/** The sign-in page's address that leads back to `path`; the plain sign-in page when that is no in-app page or the start page. */
export function signInPageFor(path) {
  const back = inAppPath(path);
  if (!back || back === "/") return SIGN_IN_PAGE;
  return `${SIGN_IN_PAGE}?${new URLSearchParams({ [RETURN_PARAM]: back })}`;
}

/** Where a sign-in on the page with the query `search` leads: its in-app return path, else the start page. */
export function pathAfterSignIn(search) {
  return inAppPath(new URLSearchParams(search).get(RETURN_PARAM)) ?? "/";
}

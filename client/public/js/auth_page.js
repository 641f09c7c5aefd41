// The sign-in page: sign in, register, or ask for a password reset. A stored
// answer leads to the application with a full page load, which runs the boot
// and its session gate afresh, on the page the user was on when the session
// ended (checked to be a page of the app), else on the start page.

import { authStoreShell } from "./auth_store_shell.js";
import { resolveShellProxyBaseUrl, storedBaseUrl } from "./backend_url.js";
import { decodeTokenPayload } from "./session_token.js";
import { pathAfterSignIn } from "./sign_in_return.js";
import { inShell } from "./vendor/shell-bindings.js";

const BUSY_LABEL = "Please wait…";
const SESSION_ENDED_NOTE = "Your session has ended. Sign in to go back to where you were.";

const byId = (id) => document.getElementById(id);

// Lifecycle

// Sent here from a page of the app: say why, before anything else is read.
if (pathAfterSignIn(location.search) !== "/") setMessage("login-note", SESSION_ENDED_NOTE);
for (const tab of document.querySelectorAll("[data-tab]")) {
  tab.addEventListener("click", () => showPanel(tab.dataset.tab));
}
byId("show-forgot").addEventListener("click", (event) => {
  event.preventDefault();
  byId("forgot-tab").hidden = false;
  showPanel("forgot");
});
byId("login-form").addEventListener("submit", (event) => {
  event.preventDefault();
  signIn(event.currentTarget);
});
byId("register-form").addEventListener("submit", (event) => {
  event.preventDefault();
  register(event.currentTarget);
});
byId("forgot-form").addEventListener("submit", (event) => {
  event.preventDefault();
  requestReset(event.currentTarget);
});

// Actions

function showPanel(name) {
  for (const tab of document.querySelectorAll("[data-tab]")) {
    tab.setAttribute("aria-selected", String(tab.dataset.tab === name));
  }
  for (const panel of document.querySelectorAll("[data-panel]")) {
    panel.hidden = panel.dataset.panel !== name;
  }
}

async function signIn(form) {
  setMessage("login-error", "");
  await submitting(form, "login-error", async () => {
    const answer = await post("/api/auth/login", { email: byId("login-email").value, password: byId("login-password").value });
    await storeAnswer(answer);
    location.href = pathAfterSignIn(location.search);
    return true;
  });
}

async function register(form) {
  setMessage("register-error", "");
  const password = byId("register-password").value;
  const confirmation = byId("register-confirm").value;
  if (password !== confirmation) {
    setMessage("register-error", "Passwords do not match.");
    return;
  }
  await submitting(form, "register-error", async () => {
    const answer = await post("/api/auth/register", {
      email: byId("register-email").value,
      password,
      password_confirmation: confirmation,
    });
    await storeAnswer(answer);
    location.href = pathAfterSignIn(location.search);
    return true;
  });
}

async function requestReset(form) {
  setMessage("forgot-error", "");
  byId("forgot-success").hidden = true;
  await submitting(form, "forgot-error", async () => {
    await post("/api/auth/forgot_password", { email: byId("forgot-email").value });
    setMessage("forgot-success", "Reset link sent — check your email.");
    return false;
  });
}

// Internal

/** Shows `message` in the box with the given id as text, or hides the box when empty. */
function setMessage(id, message) {
  const box = byId(id);
  box.textContent = message;
  box.hidden = message === "";
}

/**
 * Runs `work` with the form's submit button busy. A failure shows its message
 * in the error box. The button comes back unless `work` resolved true, which
 * means the page is being left.
 */
async function submitting(form, errorId, work) {
  const button = form.querySelector('button[type="submit"]');
  const label = button.textContent;
  button.disabled = true;
  button.textContent = BUSY_LABEL;
  let leaving = false;
  try {
    leaving = await work();
  } catch (error) {
    setMessage(errorId, error?.message || String(error));
  }
  if (!leaving) {
    button.disabled = false;
    button.textContent = label;
  }
}

function baseUrl() {
  return inShell() ? resolveShellProxyBaseUrl() : (storedBaseUrl() ?? "");
}

/** POSTs JSON to the backend; resolves to the answer's JSON object or fails with its message. */
async function post(path, body) {
  const base = baseUrl();
  if (!base) throw new Error("Proxy URL not configured.");
  const response = await fetch(base + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify(body),
  });
  let answer;
  try {
    answer = await response.json();
  } catch {
    answer = {};
  }
  if (!answer || typeof answer !== "object" || Array.isArray(answer)) answer = {};
  if (!response.ok) throw new Error(failureMessage(answer, response.status));
  return answer;
}

function failureMessage(answer, status) {
  if (typeof answer.error === "string" && answer.error !== "") return answer.error;
  if (Array.isArray(answer.errors) && answer.errors.length > 0) return answer.errors.join(", ");
  return `Error ${status}`;
}

// Keeps the user id in page storage and the tokens in the session store; waits
// for the last write so the next page finds them.
async function storeAnswer(answer) {
  const payload = decodeTokenPayload(answer.token);
  localStorage.setItem("zelk_user", payload ? JSON.stringify({ id: payload.actor_id }) : "{}");
  if (!inShell()) return;
  try {
    await authStoreShell.hydrate();
    let written = authStoreShell.setItem("zelk_token", String(answer.token ?? ""));
    if (typeof answer.refresh_token === "string" && answer.refresh_token !== "") {
      written = authStoreShell.setItem("zelk_refresh_token", answer.refresh_token);
    }
    await written;
  } catch (error) {
    console.warn("[auth_page] could not store the session:", error?.message ?? String(error));
  }
}

// A signed-in app with a backend whose sandbox bank is connected, for the bank
// suites: the user, the connection and the capability calls the page makes.
import { invoke, registerUser } from "../../lib/backend_server.js";

export { LOOPBACK_PAGE_URL } from "../../lib/backend_server.js";

/**
 * Registers a user at the app's backend, gives it a balance, and signs the
 * app in with its session (the start document loads again to read it).
 */
export async function signIn(app, { balanceCents = 100000 } = {}) {
  const user = await registerUser(app.backend.baseUrl);
  await app.backend.control("/sandbox/balance", { email: user.email, balance_cents: balanceCents });
  await app.storeSession({ zelk_token: user.token, zelk_refresh_token: user.refresh_token });
  await app.useBackend(app.backend.baseUrl);
  await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: "the start page" });
  return user;
}

/** Calls a capability as the user; the answer's body, or throws. */
export async function call(app, user, capability, payload) {
  const answer = await invoke(app.backend.baseUrl, user.token, capability, payload);
  if (answer.status !== 200) throw new Error(`${capability} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/**
 * Connects the sandbox institution at the backend without Link's screens and
 * stores the result in the app as a finished link would. Returns the
 * connection's external id and accounts.
 */
export async function connectBank(app, user, { institutionId = "ins_fernbank", institutionName = "Fernbank" } = {}) {
  const externalId = await app.backend.connectBank(user, { institutionId, institutionName });
  const { accounts } = await call(app, user, "get_accounts", { external_id: externalId });
  await app.inPage(
    `const { storePlaidConnection } = await import('/js/plaid_store.js');
     await storePlaidConnection(arguments[0]); return null;`,
    { external_id: externalId, institution_name: institutionName, accounts },
  );
  return { externalId, accounts };
}

/**
 * Records the envelope of every capability call the page makes from now on
 * in tab session storage, which outlives a reload (a sync that runs out of
 * balance ends on a new billing page).
 */
export function recordCapabilityCalls(app) {
  return app.script(`sessionStorage.setItem('e2e_calls', '[]');
    // Wrapped once per document: a sync draws its page again without a reload.
    if (window.__e2eRecording) return;
    window.__e2eRecording = true;
    const original = window.fetch;
    window.fetch = (url, init) => {
      if (String(url).endsWith('/api/capability') && init?.body) {
        const calls = JSON.parse(sessionStorage.getItem('e2e_calls') ?? '[]');
        calls.push(JSON.parse(init.body));
        sessionStorage.setItem('e2e_calls', JSON.stringify(calls));
      }
      return original(url, init);
    };`);
}

/** The envelopes recorded since recordCapabilityCalls. */
export async function recordedCalls(app) {
  return JSON.parse(await app.script("return sessionStorage.getItem('e2e_calls') ?? '[]'"));
}

/**
 * Runs `press` (what starts a sync on the page shown), confirms the price and
 * waits until the sync has ended: the page shown drawn again with the sync's
 * result line, or (`ends` "/billing") the billing page loaded anew.
 */
export async function confirmSync(app, press, { ends = null } = {}) {
  // The control drawn before the sync carries a mark; the one drawn after it does not.
  await app.script(`window.__beforeSync = true;
    document.querySelector('[data-controller~=plaid-sync]')?.setAttribute('data-e2e-before-sync', '');`);
  const path = ends ?? (await app.path());
  await press();
  await app.waitFor(() => app.script("return Boolean(document.querySelector('[data-confirm-answer=yes]'))"), { message: "the price" });
  await app.click("[data-confirm-answer=yes]");
  await app.waitFor(
    () => app.script(`return location.pathname + location.search === arguments[0] && document.readyState === 'complete' &&
      (window.__beforeSync === undefined ||
        (Boolean(document.querySelector('[data-sync-status]')) && !document.querySelector('[data-e2e-before-sync]')));`, path),
    { timeout: 30000, message: `the sync to end on ${path}` },
  );
  await app.waitFor(() => app.script("return Boolean(document.querySelector('#main-content h1'))"), { message: path });
}

/** The result line the last sync left beside its button, as read. */
export function syncStatusText(app) {
  return app.script("return document.querySelector('[data-sync-status]')?.textContent ?? null");
}

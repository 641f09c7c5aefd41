import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { App, DEAD_BACKEND_URL, localSessionToken } from "./lib/app.js";
import { registerUser } from "../lib/backend_server.js";

const EXPIRED = localSessionToken({ exp: 1700000000 });

const inApp = (app) => app.script("return location.pathname === '/' && Boolean(document.getElementById('app-nav'))");
const onSignInPage = (app) => app.script("return location.pathname === '/auth.html' && Boolean(document.getElementById('login-form'))");
const where = async (app) => {
  await app.waitFor(async () => (await inApp(app)) || (await onSignInPage(app)), { message: "the app or the sign-in page" });
  return (await inApp(app)) ? "app" : "sign-in";
};
const claims = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url"));

// No secret of the session may sit in page storage.
async function assertPageStorageHoldsNo(app, session) {
  const pageStorage = await app.script("return JSON.stringify(Object.entries(localStorage))");
  for (const secret of Object.values(session).filter(Boolean)) {
    assert.ok(!pageStorage.includes(secret), "a secret of the session is in page storage");
  }
}

describe("the login gate against the backend", () => {
  let app;
  before(async () => {
    app = await App.start({ session: null, backend: true });
  });
  after(() => app?.quit());

  test("a first start shows the sign-in page; registering opens the app, and a restart goes straight in", async () => {
    assert.equal(await where(app), "sign-in");
    await app.click('[data-tab="register"]');
    await app.type("#register-email", "first@example.com");
    await app.type("#register-password", "correct horse 1");
    await app.type("#register-confirm", "correct horse 1");
    await app.click("#register-form button[type=submit]");
    await app.waitFor(() => inApp(app), { timeout: 20000, message: "the app after registering" });

    const session = await app.storedSession();
    assert.ok(session.zelk_token && session.zelk_refresh_token, "both tokens stored");
    const { actor_id: id } = claims(session.zelk_token);
    assert.equal(await app.script("return localStorage.getItem('zelk_user')"), JSON.stringify({ id }));
    await assertPageStorageHoldsNo(app, session);

    await app.restart();
    assert.equal(await where(app), "app");
    assert.deepEqual(await app.storedSession(), session, "a valid token is kept as it is");
  });

  test("with an expired access token, the start refreshes or shows the sign-in page as the backend answers", async () => {
    const cases = [
      // what happens at the backend before the start, where the start lands, what the store then holds
      ["accepts the refresh", async () => {}, "app", "rotated"],
      ["revoked the session", (email) => app.backend.control("/sandbox/revoke_sessions", { email }), "sign-in", "cleared"],
      ["is stopped", () => app.backend.stop(), "sign-in", "kept"],
    ];
    for (const [label, atBackend, landing, tokens] of cases) {
      const email = `expired-${tokens}@example.com`;
      const { refresh_token: refreshToken, user } = await registerUser(app.backend.baseUrl, email, "correct horse 1");
      const session = { zelk_token: EXPIRED, zelk_refresh_token: refreshToken, zelk_keypair: "" };
      await app.storeSession(session);
      await app.script("localStorage.removeItem('zelk_user')");
      await atBackend(email);
      await app.restart();

      assert.equal(await where(app), landing, label);
      const stored = await app.storedSession();
      if (tokens === "rotated") {
        assert.notEqual(stored.zelk_refresh_token, refreshToken, label);
        assert.equal(claims(stored.zelk_token).actor_id, user.id, label);
        assert.equal(await app.script("return localStorage.getItem('zelk_user')"), JSON.stringify({ id: user.id }), label);
      } else if (tokens === "cleared") {
        assert.deepEqual(stored, { ...session, zelk_token: "", zelk_refresh_token: "" }, label);
      } else {
        assert.deepEqual(stored, session, label);
      }
      await assertPageStorageHoldsNo(app, { ...session, ...stored });
    }
    await app.backend.restart();
  });

  test("pages reach the backend with the stored session; a call whose refresh is refused opens the sign-in page", async () => {
    const { token, refresh_token: refreshToken } = await registerUser(app.backend.baseUrl, "calls@example.com", "correct horse 1");
    await app.storeSession({ zelk_token: token, zelk_refresh_token: refreshToken });
    await app.restart();
    assert.equal(await where(app), "app");
    const balance = await app.asyncScript(`const { createClient } = await import('/js/proxy_client.js');
      const answer = await createClient().invoke('get_balance', {});
      return typeof answer.balance_dollars;`);
    assert.equal(balance, "number");

    // The access token passes the gate but not the backend, and the refresh is refused.
    await app.storeSession({ zelk_token: localSessionToken(), zelk_refresh_token: "not-a-refresh-token" });
    await app.restart();
    assert.equal(await where(app), "app");
    // The call is left unsettled while the page leaves, so no page shows an error on its way out.
    await app.asyncScript(`const { createClient } = await import('/js/proxy_client.js');
      createClient().invoke('get_balance', {}).then(
        () => sessionStorage.setItem('e2e_settled', 'answered'),
        (error) => sessionStorage.setItem('e2e_settled', error.name));
      return null;`);
    await app.waitFor(() => onSignInPage(app), { message: "the sign-in page" });
    assert.equal(await app.script("return sessionStorage.getItem('e2e_settled')"), null);
    const stored = await app.storedSession();
    assert.deepEqual([stored.zelk_token, stored.zelk_refresh_token], ["", ""]);
  });
});

describe("the session store", () => {
  const session = {
    zelk_token: localSessionToken({ actorId: 9 }),
    zelk_refresh_token: "refresh-from-file",
    zelk_keypair: JSON.stringify({ privateJwk: { kty: "OKP" }, publicJwk: { kty: "OKP" } }),
  };
  let app;
  before(async () => {
    app = await App.start({ session });
  });
  after(() => app?.quit());

  test("moves the session file of an earlier version into the credential store at start; the user stays signed in", async () => {
    assert.equal(await where(app), "app");
    assert.deepEqual(await app.storedSession(), session);
    assert.equal(existsSync(join(app.home.appData, "auth.json")), false);
    await assertPageStorageHoldsNo(app, session);
  });

  test("the pages talk to the configured backend; page storage names another base only on its origin", async () => {
    const origin = new URL(DEAD_BACKEND_URL).origin;
    const cases = [
      [null, DEAD_BACKEND_URL],
      [`${origin}/base`, `${origin}/base`],
      ["https://zelk.example.test/base", DEAD_BACKEND_URL],
      ["http://127.0.0.1:47630", DEAD_BACKEND_URL],
    ];
    for (const [stored, baseUrl] of cases) {
      const seen = await app.asyncScript(`if (arguments[0] === null) localStorage.removeItem('zelk_base_url');
        else localStorage.setItem('zelk_base_url', arguments[0]);
        const proxy = await import('/js/proxy_client.js');
        const { scriptOrigin } = await import('/js/backend_url.js');
        return [proxy.resolveShellProxyBaseUrl(), proxy.getProxyBaseUrl(), scriptOrigin('plaid'), scriptOrigin('payment')];`, stored);
      assert.deepEqual(seen, [baseUrl, baseUrl, origin, origin], String(stored));
    }
    await app.script("localStorage.removeItem('zelk_base_url')");
  });

  test("serves a value at once, persists the whole map in call order, and reloads on hydrate", async () => {
    const result = await app.asyncScript(`const { authStoreShell } = await import('/js/auth_store_shell.js');
      const shell = await import('/js/vendor/shell-bindings.js');
      const writes = ['first', 'second', 'third'].map((value) => authStoreShell.setItem('zelk_token', value));
      const seenAtOnce = authStoreShell.getItem('zelk_token');
      await writes[2];
      const persisted = JSON.parse(await shell.readCredential());
      await shell.replaceCredential(JSON.stringify({ zelk_token: 'from-elsewhere' }));
      await authStoreShell.hydrate();
      return { seenAtOnce, persisted, reloaded: [authStoreShell.getItem('zelk_token'), authStoreShell.getItem('zelk_refresh_token')] };`);
    assert.deepEqual(result, {
      seenAtOnce: "third",
      persisted: { ...session, zelk_token: "third" },
      reloaded: ["from-elsewhere", null],
    });
  });
});

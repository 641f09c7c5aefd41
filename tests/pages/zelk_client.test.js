import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createPublicKey, verify } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { registerUser, startBackend } from "../lib/backend_server.js";
import {
  createAuth,
  createClient,
  createKeys,
  InsufficientBalanceError,
  ProxyError,
} from "../../client/public/js/zelk-client/index.js";

// Synchronous key-value storage, as the client expects of page storage.
class MemoryStorage {
  #values = new Map();
  constructor(values = {}) {
    for (const [key, value] of Object.entries(values)) this.#values.set(key, value);
  }
  getItem(key) {
    return this.#values.has(key) ? this.#values.get(key) : null;
  }
  setItem(key, value) {
    this.#values.set(key, String(value));
  }
  tokens() {
    return [this.getItem("zelk_token"), this.getItem("zelk_refresh_token")];
  }
  values() {
    return Object.fromEntries(this.#values);
  }
}

/**
 * The storage of one window over a store that other windows write too, as
 * the session store is: its own copy, read again on reload().
 */
function windowOver(shared) {
  const own = new MemoryStorage(shared.values());
  own.reload = async () => {
    for (const [key, value] of Object.entries(shared.values())) own.setItem(key, value);
  };
  return own;
}

// Every request the client sends is recorded; `intercept` may answer one itself
// (a Response) or fail it as a transport failure would (throw).
const realFetch = globalThis.fetch;
let sent = [];
let intercept = null;
globalThis.fetch = async (url, init = {}) => {
  const { pathname, search } = new URL(url);
  const entry = {
    path: pathname + search,
    method: init.method ?? "GET",
    authorization: init.headers?.Authorization ?? null,
    contentType: init.headers?.["Content-Type"] ?? null,
    body: init.body === undefined ? undefined : JSON.parse(init.body),
  };
  sent.push(entry);
  const answer = intercept ? await intercept(entry) : null;
  return answer ?? realFetch(url, init);
};
const sentTo = (path) => sent.filter((entry) => entry.path === path);
const json = (status, body, statusText) =>
  new Response(typeof body === "string" ? body : JSON.stringify(body), { status, statusText, headers: { "Content-Type": "application/json" } });
const noAnswer = () => {
  throw new TypeError("fetch failed");
};
const claims = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url"));

let server;
let pricesDir;
before(async () => {
  // One paid capability, so that a balance can fall short.
  pricesDir = mkdtempSync(join(tmpdir(), "tallyfern-client-prices-"));
  const prices = join(pricesDir, "prices.json");
  writeFileSync(prices, JSON.stringify({ get_usage_logs: { raw_cost_cents: 0.75, markup_cents: 0.25 } }));
  server = await startBackend({ args: ["--prices", prices] });
});
after(async () => {
  globalThis.fetch = realFetch;
  await server?.stop();
  rmSync(pricesDir, { recursive: true, force: true });
});
beforeEach(() => {
  sent = [];
  intercept = null;
});

/** A client signed in as a new user at the server. */
async function signedIn() {
  const user = await registerUser(server.baseUrl);
  const storage = new MemoryStorage({ zelk_token: user.token, zelk_refresh_token: user.refresh_token });
  return { user, storage, client: createClient({ baseUrl: server.baseUrl, storage }) };
}

/** Clients signed in with access tokens the server already counts as expired. */
async function expiredSessions(count) {
  const users = await Promise.all(Array.from({ length: count }, () => registerUser(server.baseUrl)));
  await server.control("token_lifetime", { access_seconds: 1 });
  let sessions;
  try {
    sessions = await Promise.all(users.map(async (user) => {
      const storage = new MemoryStorage();
      await createAuth(server.baseUrl, storage).login(user.email, user.password);
      return { user, storage, client: createClient({ baseUrl: server.baseUrl, storage }) };
    }));
  } finally {
    await server.control("token_lifetime", { access_seconds: 900 });
  }
  await sleep(2100);
  sent = [];
  return sessions;
}

describe("auth", () => {
  test("register and login store both tokens; a refusal is a ProxyError with the backend's words and stores nothing", async () => {
    const email = `auth-${Date.now()}@example.test`;
    const cases = [
      ["register", [email, "long enough", "long enough"], null],
      ["login", [email, "long enough"], null],
      ["register", [email, "short", "other"], [422, "Password is too short (minimum is 8 characters), Password confirmation doesn't match Password, Email has already been taken"]],
      ["login", [email, "wrong password"], [401, "Invalid email or password"]],
    ];
    for (const [operation, args, failure] of cases) {
      const storage = new MemoryStorage({ zelk_token: "before", zelk_refresh_token: "before-refresh" });
      const auth = createAuth(server.baseUrl, storage);
      const outcome = await auth[operation](...args).then(() => null, (error) => error);
      if (failure) {
        assert.ok(outcome instanceof ProxyError, operation);
        assert.deepEqual([outcome.status, outcome.message, outcome.code], [...failure, null], operation);
        assert.deepEqual(storage.tokens(), ["before", "before-refresh"], operation);
      } else {
        assert.equal(outcome, null, operation);
        const [token, refreshToken] = storage.tokens();
        assert.equal(claims(token).exp > Date.now() / 1000, true, operation);
        assert.match(refreshToken, /^[A-Za-z0-9_-]{43}$/, operation);
        assert.equal(auth.getToken(), token);
      }
    }
    assert.deepEqual(sent.map((entry) => [entry.path, entry.contentType, entry.authorization, Object.keys(entry.body)]).slice(0, 2), [
      ["/api/auth/register", "application/json", null, ["email", "password", "password_confirmation"]],
      ["/api/auth/login", "application/json", null, ["email", "password"]],
    ]);
  });

  test("an answer without a refresh token keeps the one stored before; error bodies that say nothing give the reason phrase", async () => {
    const storage = new MemoryStorage({ zelk_refresh_token: "kept" });
    const auth = createAuth(server.baseUrl, storage);
    intercept = () => json(200, { token: "new-access" });
    await auth.login("a@example.test", "whatever1");
    assert.deepEqual(storage.tokens(), ["new-access", "kept"]);

    const cases = [
      ["register", json(500, "<html>", "Internal Server Error"), "Internal Server Error"],
      ["register", json(422, { error: "first only" }, "Unprocessable Entity"), "first only"],
      ["login", json(503, { errors: ["ignored by login"] }, "Service Unavailable"), "Service Unavailable"],
    ];
    for (const [operation, answer, message] of cases) {
      intercept = () => answer;
      const error = await auth[operation]("a@example.test", "whatever1", "whatever1").catch((caught) => caught);
      assert.deepEqual([error.name, error.status, error.message], ["ProxyError", answer.status, message], message);
    }
  });

  test("refresh: nothing stored sends nothing; no answer keeps both tokens; a refusal clears both; success rotates", async () => {
    const { storage: refusedStorage, user } = await signedIn();
    await server.control("revoke_sessions", { email: user.email });
    const { storage: liveStorage, user: liveUser } = await signedIn();
    const cases = [
      ["nothing stored", new MemoryStorage({ zelk_token: "a" }), null, "none", ["a", null]],
      ["no answer", new MemoryStorage({ zelk_token: "a", zelk_refresh_token: "r" }), noAnswer, "null", ["a", "r"]],
      ["refused", refusedStorage, null, "null", ["", ""]],
      ["answer without a token", new MemoryStorage({ zelk_token: "a", zelk_refresh_token: "r" }), () => json(200, {}), "null", ["", ""]],
      ["accepted", liveStorage, null, "answer", null],
    ];
    for (const [label, storage, fake, result, tokens] of cases) {
      sent = [];
      intercept = fake;
      const before = storage.tokens();
      const answer = await createAuth(server.baseUrl, storage).refresh();
      if (result === "answer") {
        assert.deepEqual(storage.tokens(), [answer.token, answer.refresh_token], label);
        assert.notEqual(answer.refresh_token, before[1], label);
        assert.equal(claims(answer.token).actor_id, liveUser.user.id, label);
      } else {
        assert.equal(answer, null, label);
        assert.deepEqual(storage.tokens(), tokens, label);
      }
      assert.deepEqual(sent.map((entry) => entry.body), result === "none" ? [] : [{ refresh_token: before[1] }], label);
    }
    assert.equal(createAuth(server.baseUrl, refusedStorage).getToken(), null, "an empty token counts as absent");
  });

  test("refreshes on one storage share one request and its answer; another storage sends its own", async () => {
    const [one, other] = await Promise.all([signedIn(), signedIn()]);
    sent = [];
    const answers = await Promise.all([
      createAuth(server.baseUrl, one.storage).refresh(),
      createAuth(server.baseUrl, one.storage).refresh(),
      createAuth(server.baseUrl, other.storage).refresh(),
    ]);
    assert.equal(answers[0], answers[1]);
    assert.ok(answers[0] && answers[2] && answers[0] !== answers[2]);
    assert.deepEqual(sentTo("/api/auth/refresh").map((entry) => entry.body.refresh_token).sort(),
      [one.user.refresh_token, other.user.refresh_token].sort());
    // Once it has settled, the next refresh is a new request with the rotated token.
    assert.ok(await createAuth(server.baseUrl, one.storage).refresh());
    assert.equal(sentTo("/api/auth/refresh").length, 3);
  });

  test("logout revokes the refresh token with the access token, and clears both tokens whatever happens", async () => {
    const live = await signedIn();
    const unreachable = await signedIn();
    const cases = [
      ["answered", live.storage, null, 1],
      ["no answer", unreachable.storage, noAnswer, 1],
      ["no access token", new MemoryStorage({ zelk_refresh_token: "r" }), null, 0],
    ];
    for (const [label, storage, fake, requests] of cases) {
      sent = [];
      intercept = fake;
      const [token, refreshToken] = storage.tokens();
      await createAuth(server.baseUrl, storage).logout();
      assert.deepEqual(storage.tokens(), ["", ""], label);
      assert.deepEqual(sent.map((entry) => [entry.path, entry.authorization, entry.body]),
        requests ? [["/api/auth/logout", `Bearer ${token}`, { refresh_token: refreshToken }]] : [], label);
    }
    intercept = null;
    const after = await createAuth(server.baseUrl, new MemoryStorage({ zelk_refresh_token: live.user.refresh_token })).refresh();
    assert.equal(after, null, "the server no longer takes the revoked token");
  });

  test("a logout during a refresh waits for it and revokes the rotated refresh token", async () => {
    const { storage } = await signedIn();
    const auth = createAuth(server.baseUrl, storage);
    const refreshing = auth.refresh();
    await auth.logout();
    const { refresh_token: rotated } = await refreshing;
    assert.deepEqual(storage.tokens(), ["", ""]);
    assert.deepEqual(sentTo("/api/auth/logout").map((entry) => entry.body), [{ refresh_token: rotated }]);
    assert.equal(await createAuth(server.baseUrl, new MemoryStorage({ zelk_refresh_token: rotated })).refresh(), null);
  });
});

describe("capability calls", () => {
  test("three calls started together with an expired access token share one refresh and are each retried once with the new token", async () => {
    const [{ storage, client }] = await expiredSessions(1);
    const expired = storage.getItem("zelk_token");
    const answers = await Promise.all([
      client.invoke("get_balance", {}),
      client.invoke("get_balance", { n: 2 }),
      client.invoke("get_usage_logs", { limit: 5 }),
    ]);
    assert.deepEqual(answers.map((answer) => answer.status), ["success", "success", "success"]);

    const renewed = storage.getItem("zelk_token");
    assert.notEqual(renewed, expired);
    assert.equal(sentTo("/api/auth/refresh").length, 1);
    const calls = sentTo("/api/capability");
    assert.equal(calls.length, 6);
    assert.deepEqual(calls.slice(0, 3).map((call) => call.authorization), Array(3).fill(`Bearer ${expired}`));
    assert.deepEqual(calls.slice(3).map((call) => call.authorization), Array(3).fill(`Bearer ${renewed}`));
    const retried = calls.slice(3).map((call) => `${call.body.capability}:${JSON.stringify(call.body.payload)}`);
    assert.deepEqual(retried.sort(), ['get_balance:{"n":2}', "get_balance:{}", 'get_usage_logs:{"limit":5}']);
  });

  test("a call refused again after the refresh fails with 401 and no second refresh; a refused refresh fails it at once", async () => {
    const [retried, refused] = await expiredSessions(2);
    await server.control("revoke_sessions", { email: refused.user.email });
    const cases = [
      // The renewed token is refused too: the stand-in answers every call 401.
      ["refused after the refresh", retried, (entry) => (entry.path === "/api/capability" ? json(401, { error: "Token revoked", code: "token_revoked" }) : null), 2, "Token revoked"],
      ["refresh refused", refused, null, 1, null],
    ];
    for (const [label, session, fake, calls, message] of cases) {
      sent = [];
      intercept = fake;
      const error = await session.client.invoke("get_balance", {}).catch((caught) => caught);
      assert.ok(error instanceof ProxyError, label);
      assert.equal(error.status, 401, label);
      if (message) assert.deepEqual([error.message, error.code], [message, "token_revoked"], label);
      assert.equal(sentTo("/api/auth/refresh").length, 1, label);
      assert.equal(sentTo("/api/capability").length, calls, label);
    }
    assert.deepEqual(refused.storage.tokens(), ["", ""]);
  });

  test("after a refusal a storage shared with another window is read again: the tokens it rotated are used, its retired refresh token never sent", async () => {
    const cases = [
      // what the other window's access token is by the time this window's call is refused, refreshes this window sends
      ["still valid", 0],
      ["expired too", 1],
    ];
    for (const [label, refreshes] of cases) {
      const [{ storage: shared }] = await expiredSessions(1);
      const thisWindow = windowOver(shared);
      const retired = shared.getItem("zelk_refresh_token");
      // The other window (the bank window) refreshes first and stores the rotated pair.
      if (refreshes) await server.control("token_lifetime", { access_seconds: 1 });
      try {
        assert.ok(await createAuth(server.baseUrl, shared).refresh(), label);
      } finally {
        await server.control("token_lifetime", { access_seconds: 900 });
      }
      if (refreshes) await sleep(2100);
      const rotated = shared.getItem("zelk_refresh_token");

      sent = [];
      const answer = await createClient({ baseUrl: server.baseUrl, storage: thisWindow }).invoke("get_balance", {});
      assert.equal(answer.status, "success", label);
      assert.deepEqual(sentTo("/api/auth/refresh").map((entry) => entry.body.refresh_token), Array(refreshes).fill(rotated), label);
      assert.ok(!sent.some((entry) => entry.body?.refresh_token === retired), `${label}: the retired refresh token stays unsent`);
      // The session lives on: the refresh token this window holds is still taken.
      assert.ok(await createAuth(server.baseUrl, new MemoryStorage({ zelk_refresh_token: thisWindow.getItem("zelk_refresh_token") })).refresh(), label);
    }
  });

  test("402: a short balance is an InsufficientBalanceError without a refresh; any other code is a plain ProxyError", async () => {
    const { user, client } = await signedIn();
    await server.control("balance", { email: user.email, balance_cents: 0 });
    const short = await client.invoke("get_usage_logs", { limit: 5 }).catch((error) => error);
    assert.ok(short instanceof InsufficientBalanceError);
    assert.ok(short instanceof ProxyError);
    assert.deepEqual([short.name, short.status, short.code, short.isInsufficientBalance], ["InsufficientBalanceError", 402, "insufficient_balance", true]);
    assert.ok(short.message.length > 0);
    assert.deepEqual(sentTo("/api/auth/refresh"), []);

    const cases = [
      [{ error: "Card declined", code: "card_declined" }, "Card declined", "card_declined"],
      [{ code: "insufficient_balance" }, "Insufficient balance", "insufficient_balance"],
      ["not json", "Payment Required", null],
    ];
    for (const [body, message, code] of cases) {
      intercept = () => json(402, body, "Payment Required");
      const error = await client.invoke("get_balance", {}).catch((caught) => caught);
      const insufficient = code === "insufficient_balance";
      assert.equal(error instanceof InsufficientBalanceError, insufficient, message);
      assert.deepEqual([error.name, error.status, error.message, error.code, error.isInsufficientBalance],
        [insufficient ? "InsufficientBalanceError" : "ProxyError", 402, message, code, insufficient], message);
    }
  });

  test("a signed call carries the key and a signature the server verifies over capability:payload", async () => {
    const { client, storage } = await signedIn();
    const unsigned = await client.invoke("get_balance", {}, { sign: true }).catch((error) => error);
    assert.equal(unsigned.message, "No keypair found. Call keys.generate() first.");
    assert.deepEqual(sentTo("/api/capability"), [], "nothing sent without a key pair");

    await client.keys.generate();
    // Member order, a member without a value, non-ASCII text and numbers as the client writes them.
    const payload = { z: 1, skipped: undefined, text: 'é "q" 😀', nested: { b: null, a: [1.5, 2e21] } };
    const answer = await client.invoke("get_balance", payload, { sign: true });
    assert.equal(answer.status, "success");

    const [call] = sentTo("/api/capability");
    assert.deepEqual(Object.keys(call.body), ["capability", "payload", "signature"]);
    const { algorithm, public_key: publicKey, value } = call.body.signature;
    assert.deepEqual([algorithm, publicKey], ["ed25519", client.keys.publicKey()]);
    const key = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: Buffer.from(publicKey, "base64").toString("base64url") }, format: "jwk" });
    const canonical = `get_balance:${JSON.stringify(payload)}`;
    assert.equal(verify(null, Buffer.from(canonical), key, Buffer.from(value, "base64")), true);
    assert.equal(JSON.parse(storage.getItem("zelk_keypair")).privateJwk.crv, "Ed25519");
  });
});

describe("price and usage queries", () => {
  test("quote and usage send the stored token; an expired one is refreshed once and the query sent again", async () => {
    const { client } = await signedIn();
    const cases = [
      [(c) => c.quote("get_usage_logs"), "/api/capability/quote?capability=get_usage_logs", { raw_cost_cents: 0.75, markup_cents: 0.25, total_charged_cents: 1 }],
      [(c) => c.quote("no such/thing"), "/api/capability/quote?capability=no%20such%2Fthing", [404, "Unknown capability: no such/thing"]],
    ];
    for (const [call, path, expected] of cases) {
      sent = [];
      const outcome = await call(client).catch((error) => error);
      assert.deepEqual(sent.map((entry) => [entry.method, entry.path]), [["GET", path]], path);
      if (Array.isArray(expected)) {
        assert.ok(outcome instanceof ProxyError, path);
        assert.deepEqual([outcome.status, outcome.code, outcome.message], [...expected.slice(0, 1), null, expected[1]], path);
      } else {
        assert.deepEqual(outcome, expected, path);
      }
    }

    const queries = [
      [(c) => c.quote("get_balance"), "/api/capability/quote?capability=get_balance", ["raw_cost_cents", "markup_cents", "total_charged_cents"]],
      [(c) => c.usage.log(), "/api/usage/log", ["records", "total", "page", "pages"]],
      [(c) => c.usage.summary(), "/api/usage/summary", ["this_month_total_cents", "last_12_months"]],
    ];
    const sessions = await expiredSessions(queries.length);
    for (const [i, [call, path, members]] of queries.entries()) {
      const { client: expiredClient, storage } = sessions[i];
      const [expired, refreshToken] = storage.tokens();
      sent = [];
      const answer = await call(expiredClient);
      for (const member of members) assert.ok(member in answer, `${path}: ${member}`);
      assert.deepEqual(sent.map((entry) => [entry.method, entry.path, entry.authorization, entry.body]), [
        ["GET", path, `Bearer ${expired}`, undefined],
        ["POST", "/api/auth/refresh", null, { refresh_token: refreshToken }],
        ["GET", path, `Bearer ${storage.getItem("zelk_token")}`, undefined],
      ], path);
    }

    // A refused refresh ends the query with the 401 and clears both tokens.
    const [{ client: refusedClient, storage: refusedStorage, user }] = await expiredSessions(1);
    await server.control("revoke_sessions", { email: user.email });
    const refused = await refusedClient.quote("get_balance").catch((error) => error);
    assert.deepEqual([refused.name, refused.status, refusedStorage.tokens()], ["ProxyError", 401, ["", ""]]);
  });

  test("usage.log sends only the filters that have a value, in their order; the answers have their members", async () => {
    const { client } = await signedIn();
    await client.invoke("get_balance", {});
    const cases = [
      [undefined, "/api/usage/log"],
      [{}, "/api/usage/log"],
      [{ capability: null, provider: undefined }, "/api/usage/log"],
      [{ status: "success", capability: "get_balance", page: 1 }, "/api/usage/log?status=success&capability=get_balance&page=1"],
      [{ provider: "", page: 0, start_date: "2026-01-01" }, "/api/usage/log?provider=&page=0&start_date=2026-01-01"],
    ];
    for (const [filters, path] of cases) {
      sent = [];
      const answer = await client.usage.log(filters).catch((error) => error);
      assert.equal(sent[0].path, path);
      if (!(answer instanceof Error)) assert.deepEqual(Object.keys(answer).sort(), ["page", "pages", "records", "total"], path);
    }
    const all = await client.usage.log({ capability: "get_balance" });
    assert.equal(all.total, 1);
    const summary = await client.usage.summary();
    for (const member of ["this_month_total_cents", "this_month_raw_cost_cents", "this_month_markup_cents", "all_time_total_cents",
      "call_count_this_month", "breakdown_by_capability", "breakdown_by_provider", "last_12_months"]) {
      assert.ok(member in summary, member);
    }
  });
});

test("a client given no storage keeps its secrets in memory, shared by the page's other such clients", async () => {
  const { user } = await signedIn();
  const first = createClient({ baseUrl: server.baseUrl });
  await first.auth.login(user.email, user.password);
  await first.keys.generate();
  const second = createClient({ baseUrl: server.baseUrl });
  assert.equal(second.auth.getToken(), first.auth.getToken());
  assert.equal(second.keys.publicKey(), first.keys.publicKey());
  assert.equal((await second.invoke("get_balance", {}, { sign: true })).status, "success");
  second.auth.clearToken();
  second.keys.clear();
  assert.deepEqual([first.auth.getToken(), first.keys.exists()], [null, false]);
});

test("keys: a generated pair gives a 32-byte public key; after clear there is none", async () => {
  const storage = new MemoryStorage();
  const keys = createKeys(storage);
  assert.deepEqual([keys.exists(), keys.publicKey()], [false, null]);
  await keys.generate();
  assert.equal(keys.exists(), true);
  assert.equal(Buffer.from(keys.publicKey(), "base64").length, 32);
  assert.equal(Buffer.from(await keys.sign("x"), "base64").length, 64);
  keys.clear();
  assert.deepEqual([keys.exists(), keys.publicKey(), storage.getItem("zelk_keypair")], [false, null, ""]);
  await assert.rejects(keys.sign("x"), { message: "No keypair found. Call keys.generate() first." });
});

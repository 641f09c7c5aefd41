import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { setTimeout as sleep } from "node:timers/promises";

import { startBackend, request, invoke, registerUser } from "../lib/backend_server.js";

let server;
before(async () => {
  server = await startBackend();
});
after(() => server?.stop());

const post = (path, body, token) => request(server.baseUrl, path, { method: "POST", body, token });
const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url").toString("utf8"));
const segment = (value) => Buffer.from(JSON.stringify(value)).toString("base64url");

test("registration answers tokens whose claims name the new user", async () => {
  const email = `New.User-${Date.now()}@Example.test`;
  const answer = await post("/api/auth/register", {
    email: `  ${email} `,
    password: "long enough",
    password_confirmation: "long enough",
  });
  assert.equal(answer.status, 201);
  assert.equal(answer.body.user.email, email.toLowerCase());
  assert.match(answer.body.refresh_token, /^[A-Za-z0-9_-]{43}$/);
  const claims = claimsOf(answer.body.token);
  assert.equal(claims.actor_id, answer.body.user.id);
  assert.equal(claims.sub, String(answer.body.user.id));
  assert.equal(claims.exp - claims.iat, 15 * 60);

  const balance = await invoke(server.baseUrl, answer.body.token, "get_balance");
  assert.equal(balance.body.balance_dollars, 1);
});

test("registration names every problem it finds", async () => {
  const taken = await registerUser(server.baseUrl);
  const cases = [
    [{ email: "", password: "12345678", password_confirmation: "12345678" }, ["Email can't be blank"]],
    [{ email: "no-at-sign", password: "12345678", password_confirmation: "12345678" }, ["Email is invalid"]],
    [{ email: "a@b", password: "12345678", password_confirmation: "12345678" }, ["Email is invalid"]],
    [{ email: "a b@c.io", password: "12345678", password_confirmation: "12345678" }, ["Email is invalid"]],
    [
      { email: "x@y.io", password: "short", password_confirmation: "other" },
      ["Password is too short (minimum is 8 characters)", "Password confirmation doesn't match Password"],
    ],
    [
      { email: taken.email.toUpperCase(), password: "1234567", password_confirmation: "1234567" },
      ["Password is too short (minimum is 8 characters)", "Email has already been taken"],
    ],
    [{ email: taken.email, password: "12345678", password_confirmation: "12345678" }, ["Email has already been taken"]],
    [{ password: "12345678", password_confirmation: "12345678" }, ["Email can't be blank"]],
  ];
  for (const [body, errors] of cases) {
    const answer = await post("/api/auth/register", body);
    assert.equal(answer.status, 422, JSON.stringify(body));
    assert.deepEqual(answer.body.errors, errors, JSON.stringify(body));
    assert.equal(answer.body.error, errors[0]);
  }
  // Characters count, not bytes: four accented letters are eight bytes but too short.
  const accented = await post("/api/auth/register", {
    email: `accent-${Date.now()}@example.test`,
    password: "éééé",
    password_confirmation: "éééé",
  });
  assert.deepEqual(accented.body.errors, ["Password is too short (minimum is 8 characters)"]);
});

test("a wrong password and an unknown e-mail get the same refusal", async () => {
  const user = await registerUser(server.baseUrl);
  const wrong = await post("/api/auth/login", { email: user.email, password: "not the password" });
  const unknown = await post("/api/auth/login", { email: `nobody-${Date.now()}@example.test`, password: "whatever1" });
  for (const answer of [wrong, unknown]) {
    assert.equal(answer.status, 401);
    assert.deepEqual(answer.body, { error: "Invalid email or password" });
  }
  const right = await post("/api/auth/login", { email: user.email.toUpperCase(), password: user.password });
  assert.equal(right.status, 200);
  assert.equal(claimsOf(right.body.token).actor_id, user.user.id);
});

test("five failed sign-ins make that client wait, with Retry-After, and only for that e-mail", async () => {
  const victim = await registerUser(server.baseUrl);
  const bystander = await registerUser(server.baseUrl);
  for (let attempt = 0; attempt < 5; attempt++) {
    const answer = await post("/api/auth/login", { email: victim.email, password: `guess ${attempt}` });
    assert.equal(answer.status, 401);
  }
  const slowed = await post("/api/auth/login", { email: victim.email, password: victim.password });
  assert.equal(slowed.status, 429);
  assert.deepEqual(slowed.body, {
    error: "Too many failed sign-in attempts. Try again later.",
    code: "rate_limited",
  });
  assert.equal(slowed.headers.get("retry-after"), "1");
  const other = await post("/api/auth/login", { email: bystander.email, password: bystander.password });
  assert.equal(other.status, 200);
  await sleep(1100);
  const right = await post("/api/auth/login", { email: victim.email, password: victim.password });
  assert.equal(right.status, 200);
});

test("a refresh rotates the token; showing a retired one ends the whole family", async () => {
  const user = await registerUser(server.baseUrl);
  const first = await post("/api/auth/refresh", { refresh_token: user.refresh_token });
  assert.equal(first.status, 200);
  assert.notEqual(first.body.refresh_token, user.refresh_token);
  assert.equal(claimsOf(first.body.token).actor_id, user.user.id);

  const second = await post("/api/auth/refresh", { refresh_token: first.body.refresh_token });
  assert.equal(second.status, 200);

  // The first token again: a copy is in use, so every token of the family dies.
  const replay = await post("/api/auth/refresh", { refresh_token: user.refresh_token });
  assert.equal(replay.status, 401);
  assert.equal(replay.body.code, "refresh_token_reused");
  const latest = await post("/api/auth/refresh", { refresh_token: second.body.refresh_token });
  assert.equal(latest.status, 401);

  // Another sign-in of the same user is a family of its own.
  const login = await post("/api/auth/login", { email: user.email, password: user.password });
  assert.equal((await post("/api/auth/refresh", { refresh_token: login.body.refresh_token })).status, 200);
});

test("logout ends the family of the refresh token it is given, with or without a live access token", async () => {
  const user = await registerUser(server.baseUrl);
  const rotated = await post("/api/auth/refresh", { refresh_token: user.refresh_token });
  const out = await post("/api/auth/logout", { refresh_token: rotated.body.refresh_token }, user.token);
  assert.equal(out.status, 200);
  assert.deepEqual(out.body, {});
  assert.equal((await post("/api/auth/refresh", { refresh_token: rotated.body.refresh_token })).status, 401);

  const again = await post("/api/auth/logout", { refresh_token: "never-issued" });
  assert.equal(again.status, 200);
});

test("refresh refuses tokens it never issued and requests without one", async () => {
  const cases = [
    [{ refresh_token: "never-issued" }, 401],
    [{ refresh_token: "" }, 401],
    [{ refresh_token: 42 }, 400],
    [{}, 400],
  ];
  for (const [body, status] of cases) {
    const answer = await post("/api/auth/refresh", body);
    assert.equal(answer.status, status, JSON.stringify(body));
    assert.equal(typeof answer.body.error, "string");
  }
});

test("a password reset request answers the same whether or not the e-mail is registered", async () => {
  const user = await registerUser(server.baseUrl);
  const known = await post("/api/auth/forgot_password", { email: user.email });
  const unknown = await post("/api/auth/forgot_password", { email: `nobody-${Date.now()}@example.test` });
  assert.equal(known.status, 200);
  assert.deepEqual(known.body, unknown.body);
  assert.equal(typeof known.body.message, "string");
});

test("forged, unsigned, tampered and malformed access tokens are refused", async () => {
  const user = await registerUser(server.baseUrl);
  const [header, payload, signature] = user.token.split(".");
  const claims = claimsOf(user.token);
  const raised = segment({ ...claims, actor_id: claims.actor_id + 1 });
  const hs256 = (key, body) => createHmac("sha256", key).update(body).digest("base64url");
  const forgedInput = `${segment({ alg: "HS256", typ: "JWT" })}.${raised}`;
  const cases = [
    ["alg none", `${segment({ alg: "none", typ: "JWT" })}.${payload}.`],
    ["alg none, no signature", `${segment({ alg: "none" })}.${raised}`],
    ["other algorithm", `${segment({ alg: "HS512", typ: "JWT" })}.${payload}.${signature}`],
    ["claims changed", `${header}.${raised}.${signature}`],
    ["signed with a guessed key", `${forgedInput}.${hs256("secret", forgedInput)}`],
    ["signature cut", `${header}.${payload}.${signature.slice(0, -4)}`],
    ["not base64", `${header}.${payload}.!!!`],
    ["four segments", `${user.token}.x`],
    ["empty", ""],
  ];
  for (const [name, token] of cases) {
    const answer = await request(server.baseUrl, "/api/capability", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: { capability: "get_balance", payload: {} },
    });
    assert.equal(answer.status, 401, name);
    assert.equal(answer.body.code, "invalid_token", name);
  }
  const noHeader = await request(server.baseUrl, "/api/usage/summary");
  assert.equal(noHeader.status, 401);
  const basic = await request(server.baseUrl, "/api/usage/summary", { headers: { Authorization: "Basic abc" } });
  assert.equal(basic.status, 401);
});

test("an expired access token is refused with its own code until a refresh replaces it", async () => {
  const user = await registerUser(server.baseUrl);
  await server.control("token_lifetime", { access_seconds: 1 });
  try {
    const login = await post("/api/auth/login", { email: user.email, password: user.password });
    const claims = claimsOf(login.body.token);
    assert.equal(claims.exp - claims.iat, 1);
    await sleep(2100);
    const expired = await invoke(server.baseUrl, login.body.token, "get_balance");
    assert.equal(expired.status, 401);
    assert.equal(expired.body.code, "token_expired");

    await server.control("token_lifetime", { access_seconds: 900 });
    const refreshed = await post("/api/auth/refresh", { refresh_token: login.body.refresh_token });
    assert.equal(refreshed.status, 200);
    assert.equal((await invoke(server.baseUrl, refreshed.body.token, "get_balance")).status, 200);
  } finally {
    await server.control("token_lifetime", { access_seconds: 900 });
  }
});

test("sandbox control can sign a user out everywhere", async () => {
  const user = await registerUser(server.baseUrl);
  await server.control("revoke_sessions", { email: user.email });
  assert.equal((await post("/api/auth/refresh", { refresh_token: user.refresh_token })).status, 401);
  await assert.rejects(server.control("revoke_sessions", { email: "nobody@example.test" }), /404/);
});

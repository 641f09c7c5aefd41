// The sandbox card processor behind the "stripe" capabilities. Cards are
// confirmed through /v3/api/confirm exactly as the card frame sends them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startBackend, request, invoke, registerUser } from "../lib/backend_server.js";

const GOOD = "4242 4242 4242 4242";
const DECLINED = "4000 0000 0000 0002";
const NEEDS_AUTHENTICATION = "4000 0025 0000 3155";
const NEXT_YEAR = (new Date().getUTCFullYear() + 1) % 100;

let server;
before(async () => {
  server = await startBackend();
});
after(async () => {
  await server?.stop();
});

const call = (user, capability, payload) => invoke(server.baseUrl, user.token, capability, payload);
const post = (path, body) => request(server.baseUrl, path, { method: "POST", body });
const balanceOf = async (user) => (await call(user, "get_balance", {})).body.balance_dollars;
const confirm = (clientSecret, number, card = {}) =>
  post("/v3/api/confirm", {
    client_secret: clientSecret,
    card: { number, exp_month: 12, exp_year: NEXT_YEAR, cvc: "123", ...card },
  });

async function intent(user, amountCents) {
  const answer = await call(user, "create_payment_intent", { amount_cents: amountCents });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  assert.match(answer.body.client_secret, /_secret_/);
  return answer.body;
}

test("a confirmed card payment credits its amount once and saves the card", async () => {
  const user = await registerUser(server.baseUrl);
  const start = await balanceOf(user);
  const { client_secret, payment_intent_id } = await intent(user, 1250);
  const confirmed = await confirm(client_secret, GOOD);
  assert.deepEqual([confirmed.status, confirmed.body.payment_intent], [200, { id: payment_intent_id, status: "succeeded" }]);
  assert.equal((await confirm(client_secret, GOOD)).status, 400);

  // The same payment credited five times at once: one credit, four replays.
  const credits = await Promise.all(
    Array.from({ length: 5 }, () => call(user, "add_credits", { amount_cents: 1250, payment_intent_id })),
  );
  assert.deepEqual(credits.map((answer) => answer.status).sort(), [200, 409, 409, 409, 409]);
  assert.equal(credits.find((answer) => answer.status === 200).body.balance_dollars, start + 12.5);
  assert.ok(credits.filter((answer) => answer.status === 409).every((answer) => answer.body.code === "already_credited"));
  assert.equal(await balanceOf(user), start + 12.5);

  const methods = await call(user, "get_payment_methods", {});
  assert.equal(methods.body.has_saved_method, true);
  assert.match(methods.body.publishable_key, /^pk_/);
  assert.deepEqual(
    methods.body.payment_methods.map(({ is_default, brand, last4, exp_month, exp_year }) => ({ is_default, brand, last4, exp_month, exp_year })),
    [{ is_default: true, brand: "visa", last4: "4242", exp_month: 12, exp_year: 2000 + NEXT_YEAR }],
  );

  const saved = await call(user, "create_payment_intent_saved", { amount_cents: 500 });
  assert.equal(saved.status, 200);
  assert.equal(saved.body.balance_dollars, start + 17.5);
  assert.match(saved.body.payment_intent_id, /^pi_/);
  const savedReplay = await call(user, "add_credits", { amount_cents: 500, payment_intent_id: saved.body.payment_intent_id });
  assert.equal(savedReplay.status, 409);
  assert.equal(await balanceOf(user), start + 17.5);
});

test("credits are refused for a payment that is not this user's, not done, or of another amount", async () => {
  const owner = await registerUser(server.baseUrl);
  const other = await registerUser(server.baseUrl);
  const paid = await intent(owner, 2000);
  await confirm(paid.client_secret, GOOD);
  const open = await intent(owner, 2000);
  const declined = await intent(owner, 2000);
  const refusal = await confirm(declined.client_secret, DECLINED);
  assert.deepEqual([refusal.status, refusal.body.error], [402, "Your card was declined."]);

  const ownerStart = await balanceOf(owner);
  const otherStart = await balanceOf(other);
  const cases = [
    [other, paid.payment_intent_id, 2000, 404, "payment_not_found"],
    [owner, "pi_made_up", 2000, 404, "payment_not_found"],
    [owner, open.payment_intent_id, 2000, 400, "payment_not_succeeded"],
    [owner, declined.payment_intent_id, 2000, 400, "payment_not_succeeded"],
    [owner, paid.payment_intent_id, 1999, 400, "amount_mismatch"],
    [owner, paid.payment_intent_id, 5000, 400, "amount_mismatch"],
    [owner, 42, 2000, 400, "invalid_payload"],
  ];
  for (const [user, payment_intent_id, amount_cents, status, code] of cases) {
    const answer = await call(user, "add_credits", { amount_cents, payment_intent_id });
    assert.deepEqual([answer.status, answer.body.code], [status, code], `${payment_intent_id} ${amount_cents}`);
  }
  assert.equal(await balanceOf(owner), ownerStart);
  assert.equal(await balanceOf(other), otherStart);
  assert.equal((await call(owner, "add_credits", { amount_cents: 2000, payment_intent_id: paid.payment_intent_id })).status, 200);
});

test("a card that asks for authentication succeeds only when it is passed", async () => {
  const user = await registerUser(server.baseUrl);
  for (const passed of [true, false]) {
    const start = await balanceOf(user);
    const { client_secret, payment_intent_id } = await intent(user, 3000);
    const asked = await confirm(client_secret, NEEDS_AUTHENTICATION);
    assert.equal(asked.status, 200);
    assert.deepEqual(asked.body.payment_intent, { id: payment_intent_id, status: "requires_action", amount: 3000 });
    const token = asked.body.next_action.authentication_token;
    const credit = () => call(user, "add_credits", { amount_cents: 3000, payment_intent_id });
    assert.equal((await credit()).status, 400, "not yet authenticated");

    const answered = await post("/v3/api/authenticate", { authentication_token: token, passed });
    if (passed) {
      assert.deepEqual([answered.status, answered.body.payment_intent.status], [200, "succeeded"]);
      assert.equal((await credit()).status, 200);
      assert.equal(await balanceOf(user), start + 30);
    } else {
      assert.deepEqual(
        [answered.status, answered.body.error],
        [402, "We are unable to authenticate your payment method."],
      );
      assert.equal((await credit()).status, 400);
      assert.equal(await balanceOf(user), start);
    }
    const again = await post("/v3/api/authenticate", { authentication_token: token, passed: true });
    assert.equal(again.status, 400, "an answered step cannot be answered again");
  }
  const methods = (await call(user, "get_payment_methods", {})).body.payment_methods;
  assert.deepEqual(methods.map((method) => method.last4), ["3155"]);
});

test("cards typed wrong are refused before they are charged", async () => {
  const user = await registerUser(server.baseUrl);
  const { client_secret } = await intent(user, 1000);
  const cases = [
    [{ number: "4242 4242 4242 4241" }, "Your card number is invalid."],
    [{ number: "4242" }, "Your card number is invalid."],
    [{ number: GOOD, exp_month: 13 }, "Your card's expiration date is invalid."],
    [{ number: GOOD, exp_year: 20 }, "Your card's expiration date is invalid."],
    [{ number: GOOD, cvc: "12" }, "Your card's security code is invalid."],
    [{ number: "4000 0000 0000 0069" }, "Your card was declined."],
  ];
  for (const [card, message] of cases) {
    const answer = await confirm(client_secret, card.number, card);
    assert.deepEqual([answer.status, answer.body.error], [402, message], JSON.stringify(card));
  }
  const malformed = [
    {},
    { client_secret, card: "4242424242424242" },
    { client_secret: "pi_x_secret_y", card: { number: GOOD, exp_month: 12, exp_year: NEXT_YEAR, cvc: "123" } },
  ];
  for (const body of malformed) assert.equal((await post("/v3/api/confirm", body)).status, 400, JSON.stringify(body));
  assert.equal((await call(user, "get_payment_methods", {})).body.has_saved_method, false);
});

test("top-up amounts are whole cents from 50 to 100000", async () => {
  const user = await registerUser(server.baseUrl);
  await confirm((await intent(user, 100)).client_secret, GOOD);
  const start = await balanceOf(user);
  const amounts = [-100, 0, 49, 10.5, 100001, 1e20, "1000", null, true, [1000]];
  for (const capability of ["create_payment_intent", "create_payment_intent_saved", "add_credits"]) {
    for (const amount_cents of amounts) {
      const answer = await call(user, capability, { amount_cents, payment_intent_id: "pi_x" });
      assert.deepEqual([answer.status, answer.body.code], [400, "invalid_payload"], `${capability} ${amount_cents}`);
    }
  }
  assert.equal(await balanceOf(user), start);
});

test("credits without a payment are refused while payments are on, and top-ups can be closed", async () => {
  const user = await registerUser(server.baseUrl);
  const start = await balanceOf(user);
  const dev = await call(user, "add_credits", { amount_cents: 1000 });
  assert.deepEqual([dev.status, dev.body.code], [403, "payment_required"]);
  const newcomer = await registerUser(server.baseUrl);
  const noCard = await call(newcomer, "create_payment_intent_saved", { amount_cents: 1000 });
  assert.deepEqual([noCard.status, noCard.body.error], [400, "No saved payment method"]);

  await server.control("top_ups", { open: false });
  try {
    for (const capability of ["create_payment_intent", "create_payment_intent_saved", "add_credits"]) {
      const answer = await call(user, capability, { amount_cents: 1000 });
      assert.deepEqual([answer.status, answer.body.code, answer.body.error], [403, "beta_mode", "Top-ups are in beta"], capability);
    }
    assert.equal((await call(user, "get_payment_methods", {})).status, 200);
  } finally {
    await server.control("top_ups", { open: true });
  }
  assert.equal(await balanceOf(user), start);
});

test("a server without payments offers developer credits and no card", async () => {
  const plain = await startBackend({ args: ["--no-payments"] });
  try {
    const user = await registerUser(plain.baseUrl);
    const use = (capability, payload) => invoke(plain.baseUrl, user.token, capability, payload);
    const methods = await use("get_payment_methods", {});
    assert.equal(methods.status, 200);
    assert.equal("publishable_key" in methods.body, false);
    assert.equal(methods.body.has_saved_method, false);
    const start = (await use("get_balance", {})).body.balance_dollars;
    const credited = await use("add_credits", { amount_cents: 700 });
    assert.deepEqual([credited.status, credited.body.balance_dollars], [200, start + 7]);
    for (const capability of ["create_payment_intent", "create_payment_intent_saved"]) {
      assert.equal((await use(capability, { amount_cents: 700 })).body.code, "payments_off", capability);
    }
    assert.equal((await use("add_credits", { amount_cents: -700 })).status, 400);
  } finally {
    await plain.stop();
  }
});

test("the card script and its frame are served to be embedded", async () => {
  for (const path of ["/v3/", "/v3"]) {
    const script = await fetch(server.baseUrl + path);
    assert.equal(script.status, 200, path);
    assert.match(script.headers.get("content-type"), /^text\/javascript/);
    assert.match(await script.text(), /window\.Stripe = Stripe/);
  }
  const frame = await fetch(`${server.baseUrl}/v3/card-frame.html`);
  assert.equal(frame.status, 200);
  assert.equal(frame.headers.get("x-frame-options"), null);
  assert.doesNotMatch(frame.headers.get("content-security-policy"), /frame-ancestors/);
  assert.match(await frame.text(), /id="number"/);
});

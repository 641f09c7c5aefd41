// The card frame: card number, expiry and CVC are typed here, in a page of
// the payment server's own origin, and sent from here to the server. The
// embedding page only asks for a confirmation and hears the outcome.
(function () {
  "use strict";

  const params = new URLSearchParams(location.hash.slice(1));
  const nonce = params.get("nonce") || "";
  const parentOrigin = params.get("parent") || "";
  // A page whose origin serialises as "null" can only be reached with "*";
  // nothing sent to the parent is secret (no card details, no tokens).
  const targetOrigin = /^[a-z][a-z0-9+.-]*:\/\/[^/]+$/i.test(parentOrigin) ? parentOrigin : "*";

  const fields = document.getElementById("fields");
  const number = document.getElementById("number");
  const expiry = document.getElementById("expiry");
  const cvc = document.getElementById("cvc");
  const authentication = document.getElementById("authentication");
  const authenticationText = document.getElementById("authentication-text");
  const pass = document.getElementById("pass");
  const fail = document.getElementById("fail");

  let style = {};
  try {
    style = JSON.parse(params.get("style") || "{}") || {};
  } catch (_) {
    style = {};
  }
  const base = (style && typeof style.base === "object" && style.base) || {};
  const invalid = (style && typeof style.invalid === "object" && style.invalid) || {};

  function applyStyle(input, bad) {
    // Assigned property by property: the browser drops anything that is not
    // a valid value, so no outside text becomes a rule of its own.
    if (typeof base.fontFamily === "string") input.style.fontFamily = base.fontFamily;
    if (typeof base.fontSize === "string") input.style.fontSize = base.fontSize;
    const colour = bad ? invalid.color : base.color;
    input.style.color = typeof colour === "string" ? colour : "";
    input.style.borderColor = bad && typeof invalid.color === "string" ? invalid.color : "";
  }
  if (typeof base.fontFamily === "string") document.body.style.fontFamily = base.fontFamily;
  if (typeof base.fontSize === "string") document.body.style.fontSize = base.fontSize;

  function post(message) {
    window.parent.postMessage(Object.assign({ nonce }, message), targetOrigin);
  }

  function digits(text) {
    return text.replace(/\D/g, "");
  }

  function luhn(value) {
    let sum = 0;
    for (let i = 0; i < value.length; i++) {
      let digit = Number(value[value.length - 1 - i]);
      if (i % 2 === 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
      sum += digit;
    }
    return sum % 10 === 0;
  }

  function brandOf(value) {
    if (/^4/.test(value)) return "visa";
    if (/^3[47]/.test(value)) return "amex";
    if (/^(5[1-5]|2[2-7])/.test(value)) return "mastercard";
    if (/^(6011|65)/.test(value)) return "discover";
    return "unknown";
  }

  function card() {
    const [month, year] = expiry.value.split("/").map((part) => Number(digits(part)));
    return { number: digits(number.value), exp_month: month || 0, exp_year: year || 0, cvc: digits(cvc.value) };
  }

  // The first problem of what has been typed, as the processor words it.
  function problem(details) {
    if (details.number.length < 13 || !luhn(details.number)) return ["number", "Your card number is incomplete."];
    if (!details.exp_month || details.exp_month > 12 || !details.exp_year) {
      return ["expiry", "Your card's expiration date is incomplete."];
    }
    if (details.cvc.length < 3) return ["cvc", "Your card's security code is incomplete."];
    return null;
  }

  function reportChange() {
    const details = card();
    const found = problem(details);
    const empty = !number.value && !expiry.value && !cvc.value;
    for (const input of [number, expiry, cvc]) applyStyle(input, false);
    const shown = found && found[0] === "number" && details.number.length >= 16 ? found : null;
    if (shown) applyStyle(number, true);
    post({ type: "change", empty, complete: !found, brand: brandOf(details.number), error: shown ? shown[1] : null });
  }

  number.addEventListener("input", () => {
    number.value = digits(number.value).slice(0, 19).replace(/(\d{4})(?=\d)/g, "$1 ");
    reportChange();
  });
  expiry.addEventListener("input", () => {
    const value = digits(expiry.value).slice(0, 4);
    expiry.value = value.length > 2 ? value.slice(0, 2) + " / " + value.slice(2) : value;
    reportChange();
  });
  cvc.addEventListener("input", () => {
    cvc.value = digits(cvc.value).slice(0, 4);
    reportChange();
  });

  async function send(path, body) {
    try {
      const response = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      return { status: response.status, body: await response.json().catch(() => ({})) };
    } catch (_) {
      return { status: 0, body: { error: "The payment service could not be reached.", code: "network_error" } };
    }
  }

  function showAuthentication(amountCents) {
    fields.style.display = "none";
    authentication.style.display = "block";
    if (Number.isFinite(amountCents)) {
      authenticationText.textContent =
        "Your bank asks you to confirm this payment of $" + (amountCents / 100).toFixed(2) + " (sandbox).";
    }
    post({ type: "resize", height: document.body.scrollHeight });
  }

  function hideAuthentication() {
    authentication.style.display = "none";
    fields.style.display = "";
    post({ type: "resize", height: 44 });
  }

  // The issuer's extra step: answered here, in the frame, so the embedding
  // page never holds what passes it.
  function authenticate(token, amountCents) {
    return new Promise((resolve) => {
      const finish = async (passed) => {
        pass.disabled = true;
        fail.disabled = true;
        const answer = await send("/v3/api/authenticate", { authentication_token: token, passed });
        pass.disabled = false;
        fail.disabled = false;
        hideAuthentication();
        resolve(answer);
      };
      pass.onclick = () => finish(true);
      fail.onclick = () => finish(false);
      showAuthentication(amountCents);
    });
  }

  let busy = false;

  async function confirm(clientSecret) {
    const details = card();
    const found = problem(details);
    if (found) return { status: 400, body: { error: found[1], code: "incomplete_card" } };
    const answer = await send("/v3/api/confirm", { client_secret: clientSecret, card: details });
    const next = answer.body && answer.body.next_action;
    if (answer.status === 200 && next && typeof next.authentication_token === "string") {
      return authenticate(next.authentication_token, Number(answer.body.payment_intent.amount));
    }
    return answer;
  }

  window.addEventListener("message", async (event) => {
    if (event.source !== window.parent) return;
    if (targetOrigin !== "*" && event.origin !== parentOrigin) return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.nonce !== nonce || !nonce) return;
    if (data.type !== "confirm") return;
    if (busy) {
      post({ type: "result", id: data.id, status: 409, body: { error: "A payment is already being confirmed." } });
      return;
    }
    busy = true;
    try {
      const answer = await confirm(String(data.client_secret || ""));
      post({ type: "result", id: data.id, status: answer.status, body: answer.body });
    } finally {
      busy = false;
    }
  });

  post({ type: "ready" });
  reportChange();
})();

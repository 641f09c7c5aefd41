// Capability calls and price queries.

import { InsufficientBalanceError, ProxyError } from "./errors.js";
import { errorBody, headers, messageOf } from "./http.js";

/**
 * The capability call over `auth` (tokens, refresh) and `keys` (signing).
 * invoke(capability, payload, { sign }) resolves to the answer object or fails
 * with ProxyError, InsufficientBalanceError or a transport error.
 */
export function createInvoke(baseUrl, auth, keys) {
  async function envelopeOf(capability, payload, sign) {
    const envelope = { capability, payload };
    if (sign) {
      // The signed text is exactly the payload's part of the request body.
      const canonical = `${capability}:${JSON.stringify(payload)}`;
      const [publicKey, value] = await Promise.all([keys.publicKey(), keys.sign(canonical)]);
      envelope.signature = { algorithm: "ed25519", public_key: publicKey, value };
    }
    return envelope;
  }

  async function call(capability, payload, options, isRetry) {
    const envelope = await envelopeOf(capability, payload, Boolean(options.sign));
    const token = auth.getToken();
    const response = await fetch(`${baseUrl}/api/capability`, {
      method: "POST",
      headers: headers({ json: true, token }),
      body: JSON.stringify(envelope),
    });
    if (response.ok) return response.json();

    const body = await errorBody(response);
    if (response.status === 402 && body.code === "insufficient_balance") {
      throw new InsufficientBalanceError(body.error);
    }
    if (response.status === 401 && !isRetry && typeof auth.refresh === "function") {
      if (await renewedSince(token)) return call(capability, payload, options, true);
    }
    throw new ProxyError(messageOf(response, body.error), { status: response.status, code: body.code ?? null });
  }

  // Whether a newer access token than `sent` is stored now. Calls refused
  // together share one refresh; a call whose refusal arrives after another call
  // already renewed the token retries with it instead of refreshing again.
  async function renewedSince(sent) {
    const current = auth.getToken();
    if (current && current !== sent) return true;
    let answer = null;
    try {
      answer = await auth.refresh();
    } catch {
      answer = null;
    }
    return Boolean(answer);
  }

  return (capability, payload = {}, options = {}) => call(capability, payload, options ?? {}, false);
}

/** The price query: resolves to { raw_cost_cents, markup_cents, total_charged_cents }. */
export function createQuote(baseUrl, auth) {
  return async (capability) => {
    const response = await fetch(`${baseUrl}/api/capability/quote?capability=${encodeURIComponent(capability)}`, {
      headers: headers({ token: auth.getToken() }),
    });
    if (!response.ok) {
      const body = await errorBody(response);
      throw new ProxyError(messageOf(response, body.error), { status: response.status });
    }
    return response.json();
  };
}

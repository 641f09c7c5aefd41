// Capability calls and price queries.

import { InsufficientBalanceError, ProxyError } from "./errors.js";
import { errorBody, headers, messageOf } from "./http.js";
import { sendRenewing } from "./renewal.js";

/**
 * The capability call over `auth` (tokens, refresh) and `keys` (signing).
 * invoke(capability, payload, { sign }) resolves to the answer object or fails
 * with ProxyError, InsufficientBalanceError or a transport error. A call
 * refused for an expired access token is sent once more after a refresh; a
 * short balance (402) is never retried.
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

  async function call(capability, payload, options) {
    // A retried call is built and signed again.
    const response = await sendRenewing(auth, async (token) =>
      fetch(`${baseUrl}/api/capability`, {
        method: "POST",
        headers: headers({ json: true, token }),
        body: JSON.stringify(await envelopeOf(capability, payload, Boolean(options.sign))),
      }),
    );
    if (response.ok) return response.json();

    const body = await errorBody(response);
    if (response.status === 402 && body.code === "insufficient_balance") {
      throw new InsufficientBalanceError(body.error);
    }
    throw new ProxyError(messageOf(response, body.error), { status: response.status, code: body.code ?? null });
  }

  return (capability, payload = {}, options = {}) => call(capability, payload, options ?? {});
}

/**
 * The price query: resolves to { raw_cost_cents, markup_cents, total_charged_cents }.
 * Refreshes an expired access token as a capability call does.
 */
export function createQuote(baseUrl, auth) {
  return async (capability) => {
    const url = `${baseUrl}/api/capability/quote?capability=${encodeURIComponent(capability)}`;
    const response = await sendRenewing(auth, (token) => fetch(url, { headers: headers({ token }) }));
    if (!response.ok) {
      const body = await errorBody(response);
      throw new ProxyError(messageOf(response, body.error), { status: response.status });
    }
    return response.json();
  };
}

// Sandbox stand-in for the card-payment script. Stripe(key) gives an object
// with elements() and confirmCardPayment(). The card field is a frame of this
// server's origin: card details are typed there and sent from there, so they
// never enter the page that mounts it. The page and the frame talk by
// postMessage; each side checks where a message comes from and a per-field
// nonce.
(function () {
  "use strict";

  const scriptUrl = document.currentScript && document.currentScript.src;
  const frameOrigin = scriptUrl ? new URL(scriptUrl).origin : location.origin;

  const frameLoadTimeoutMs = 15000;

  function wait(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  function nonce() {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  class CardElement {
    constructor(options) {
      this.style = (options && options.style) || {};
      this.nonce = nonce();
      this.frame = null;
      this.handlers = {};
      this.pending = new Map();
      this.nextRequest = 1;
      this.ready = new Promise((resolve) => {
        this.markReady = resolve;
      });
      this.onMessage = this.onMessage.bind(this);
      window.addEventListener("message", this.onMessage);
    }

    mount(target) {
      const container = typeof target === "string" ? document.querySelector(target) : target;
      if (!container || typeof container.appendChild !== "function") {
        throw new Error("The card field needs an element to mount into.");
      }
      if (this.frame) throw new Error("The card field is already mounted.");
      const params = new URLSearchParams({ nonce: this.nonce, parent: location.origin, style: JSON.stringify(this.style) });
      const frame = document.createElement("iframe");
      frame.src = frameOrigin + "/v3/card-frame.html#" + params.toString();
      frame.title = "Secure card payment input frame";
      frame.setAttribute("scrolling", "no");
      frame.setAttribute("allowtransparency", "true");
      Object.assign(frame.style, { border: "0", width: "100%", height: "44px", display: "block", overflow: "hidden" });
      container.appendChild(frame);
      this.frame = frame;
    }

    unmount() {
      if (this.frame) this.frame.remove();
      this.frame = null;
      this.ready = new Promise((resolve) => {
        this.markReady = resolve;
      });
    }

    destroy() {
      this.unmount();
      window.removeEventListener("message", this.onMessage);
    }

    on(name, handler) {
      (this.handlers[name] = this.handlers[name] || []).push(handler);
      return this;
    }

    off(name, handler) {
      this.handlers[name] = (this.handlers[name] || []).filter((h) => h !== handler);
      return this;
    }

    emit(name, detail) {
      for (const handler of this.handlers[name] || []) handler(detail);
    }

    onMessage(event) {
      if (!this.frame || event.source !== this.frame.contentWindow || event.origin !== frameOrigin) return;
      const data = event.data;
      if (!data || typeof data !== "object" || data.nonce !== this.nonce) return;
      if (data.type === "ready") {
        this.markReady();
        this.emit("ready", {});
      } else if (data.type === "change") {
        this.emit("change", {
          elementType: "card", empty: !!data.empty, complete: !!data.complete,
          brand: String(data.brand || "unknown"), error: data.error ? { message: String(data.error) } : undefined,
        });
      } else if (data.type === "resize") {
        const height = Math.min(Math.max(Number(data.height) || 44, 30), 400);
        this.frame.style.height = height + "px";
      } else if (data.type === "result" && this.pending.has(data.id)) {
        const resolve = this.pending.get(data.id);
        this.pending.delete(data.id);
        resolve(data);
      }
    }

    // Sends a request to the frame and waits for its one answer.
    request(message) {
      const id = this.nextRequest++;
      return new Promise((resolve) => {
        this.pending.set(id, resolve);
        this.frame.contentWindow.postMessage(Object.assign({}, message, { nonce: this.nonce, id }), frameOrigin);
      });
    }
  }

  function resultOf(answer) {
    const body = (answer && answer.body) || {};
    const intent = body.payment_intent;
    if (answer && answer.status === 200 && intent && intent.status === "succeeded") {
      return { paymentIntent: { id: String(intent.id), object: "payment_intent", status: "succeeded" } };
    }
    return {
      error: {
        type: "card_error",
        code: body.code ? String(body.code) : undefined,
        message: String(body.error || "Your payment could not be completed."),
      },
    };
  }

  function Stripe(publishableKey) {
    if (typeof publishableKey !== "string" || !publishableKey.startsWith("pk_")) {
      throw new Error("Invalid publishable key: " + String(publishableKey));
    }
    return {
      elements() {
        const created = {};
        return {
          create(type, options) {
            if (type !== "card") throw new Error("Only the card element is offered: " + String(type));
            if (created.card) throw new Error("A card element already exists.");
            created.card = new CardElement(options);
            return created.card;
          },
          getElement(type) {
            return created[type] || null;
          },
        };
      },

      async confirmCardPayment(clientSecret, data) {
        const card = data && data.payment_method && data.payment_method.card;
        if (!(card instanceof CardElement) || !card.frame) {
          return { error: { type: "validation_error", message: "The card field is not mounted." } };
        }
        if (typeof clientSecret !== "string" || clientSecret === "") {
          return { error: { type: "invalid_request_error", message: "A client secret is required." } };
        }
        const loaded = await Promise.race([card.ready.then(() => true), wait(frameLoadTimeoutMs).then(() => false)]);
        if (!loaded) return { error: { type: "api_connection_error", message: "The card field could not be loaded." } };
        return resultOf(await card.request({ type: "confirm", client_secret: clientSecret }));
      },
    };
  }

  window.Stripe = Stripe;
})();

// Stripe.js, the payment service's own script. It is fetched from the payment
// service's origin the first time a page needs it and then stays loaded for the
// life of the document.

let loading = null;

/**
 * Loads "<origin>/v3/" once and resolves to its global `Stripe`. Rejects when
 * the origin is not an http(s) origin or the script fails to load; a later call
 * then tries again.
 */
export function loadPaymentScript(origin) {
  if (typeof window.Stripe === "function") return Promise.resolve(window.Stripe);
  loading ??= insertScript(origin).catch((error) => {
    loading = null;
    throw error;
  });
  return loading;
}

// Internal

function insertScript(origin) {
  return new Promise((resolve, reject) => {
    const url = new URL("/v3/", origin);
    if (url.protocol !== "https:" && url.protocol !== "http:") {
      throw new Error(`The payment service's origin is not a web origin: ${url.origin}`);
    }
    const script = document.createElement("script");
    script.src = url.href;
    script.addEventListener("load", () => {
      if (typeof window.Stripe === "function") resolve(window.Stripe);
      else reject(new Error("The payment script did not define Stripe"));
    });
    script.addEventListener("error", () => {
      script.remove();
      reject(new Error(`The payment script could not be loaded from ${url.origin}`));
    });
    document.head.append(script);
  });
}

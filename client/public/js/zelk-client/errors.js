// The two errors of the backend client. A transport failure (no answer at all)
// is never wrapped: it reaches the caller as the platform's own error.

/** Any non-2xx answer of the backend. */
export class ProxyError extends Error {
  constructor(message, { status, code = null } = {}) {
    super(message);
    this.name = "ProxyError";
    this.status = status;
    this.code = code ?? null;
  }

  get isInsufficientBalance() {
    return this.status === 402 && this.code === "insufficient_balance";
  }
}

/** A capability call the balance does not cover (402, "insufficient_balance"). */
export class InsufficientBalanceError extends ProxyError {
  constructor(message) {
    super(message || "Insufficient balance", { status: 402, code: "insufficient_balance" });
    this.name = "InsufficientBalanceError";
  }
}

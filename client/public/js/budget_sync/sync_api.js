// The backend's side of budget sync: the budgets of the account, their
// devices, the log of encrypted change entries and the snapshot. The backend
// sees only opaque texts; every call goes with the session's access token and
// is renewed as the other backend calls are.

import { ProxyError } from "../zelk-client/errors.js";
import { errorBody, headers, messageOf } from "../zelk-client/http.js";
import { sendRenewing } from "../zelk-client/renewal.js";

const SESSION_ENDED_MESSAGE = "Your session has ended. Sign in again to go on.";

/** The backend could not be reached at all: no answer, not a refusal. */
export class SyncOfflineError extends Error {
  constructor(cause) {
    super("The sync server could not be reached.", { cause });
    this.name = "SyncOfflineError";
  }
}

/**
 * A refusal of the backend: `message` is the backend's sentence, `code` its
 * code, `details` the rest of its answer (such as `head` of "behind" or
 * `retryAfter` of "budget_sync_rate").
 */
export class SyncApiError extends ProxyError {
  constructor(message, { status, code = null, details = {} } = {}) {
    super(message, { status, code });
    this.name = "SyncApiError";
    this.details = details;
  }
}

/**
 * The calls over `baseUrl` with `auth` (the backend client's auth component).
 * `onSessionEnded()` is told when the backend has ended the session. Each call
 * resolves to the answer's JSON, or rejects with SyncApiError,
 * SyncOfflineError, or an AbortError when `signal` aborts it.
 */
export function createSyncApi({ baseUrl, auth, onSessionEnded = () => false, fetch = globalThis.fetch }) {
  const root = `${baseUrl}/api/budget-sync/budgets`;
  const budgetPath = (budgetId) => `${root}/${encodeURIComponent(budgetId)}`;

  async function call(method, url, body = undefined, signal = undefined) {
    let response;
    try {
      response = await sendRenewing(auth, (token) =>
        fetch(url, {
          method,
          headers: headers({ json: body !== undefined, token }),
          body: body === undefined ? undefined : JSON.stringify(body),
          signal,
        }),
      );
    } catch (error) {
      if (error?.name === "AbortError") throw error;
      throw new SyncOfflineError(error);
    }
    if (response.ok) return response.json();
    const { error, code = null, ...details } = await errorBody(response);
    if (response.status === 401 && auth.getToken() === null) {
      onSessionEnded();
      throw new SyncApiError(SESSION_ENDED_MESSAGE, { status: 401, code: "session_ended" });
    }
    throw new SyncApiError(messageOf(response, error), { status: response.status, code, details });
  }

  return {
    /** { budgetId, device: { id, number, name } } of a new budget. */
    createBudget: ({ keyEnvelope, deviceName }) => call("POST", root, { keyEnvelope, deviceName }),
    /** { budgets: [{ budgetId, createdAt, headSeq, snapshotSeq, devices }] }, newest first. */
    budgets: () => call("GET", root),
    /** { budgetId, keyEnvelope, headSeq, snapshotSeq, snapshotParts }. */
    budget: (budgetId) => call("GET", budgetPath(budgetId)),
    /** { device: { id, number, name } } of this computer, newly added to the budget. */
    addDevice: (budgetId, deviceName) => call("POST", `${budgetPath(budgetId)}/devices`, { deviceName }),
    /** { devices: [{ id, number, name, createdAt, lastSeenAt, removed }] }. */
    devices: (budgetId) => call("GET", `${budgetPath(budgetId)}/devices`),
    removeDevice: (budgetId, deviceId) =>
      call("DELETE", `${budgetPath(budgetId)}/devices/${encodeURIComponent(deviceId)}`),
    /** { first, head } once `entries` follow `after` in the log; "behind" (409) when others came first. */
    append: (budgetId, { device, after, entries }) =>
      call("POST", `${budgetPath(budgetId)}/changes`, { device, after, entries }),
    /** { entries: [{ seq, data, createdAt }], head, more }; with `wait`, held until an entry comes. */
    changes(budgetId, { device, after, wait = 0, signal } = {}) {
      const query = new URLSearchParams({ device, after: String(after) });
      if (wait > 0) query.set("wait", String(wait));
      return call("GET", `${budgetPath(budgetId)}/changes?${query}`, undefined, signal);
    },
    /** { complete } once this part of the upload is in. */
    uploadSnapshotPart: (budgetId, { device, seq, uploadId, part, parts, data }) =>
      call("POST", `${budgetPath(budgetId)}/snapshot`, { device, seq, uploadId, part, parts, data }),
    /** { seq, part, parts, data }. */
    snapshotPart: (budgetId, part) => call("GET", `${budgetPath(budgetId)}/snapshot?part=${encodeURIComponent(part)}`),
  };
}

// The usage queries: the metered call log and the monthly summary.

import { ProxyError } from "./errors.js";
import { errorBody, headers, messageOf } from "./http.js";
import { sendRenewing } from "./renewal.js";

/** The query text of the filters whose value is neither absent nor null, in their own order. */
export function usageQuery(filters = {}) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(filters ?? {})) {
    if (value !== undefined && value !== null) query.append(name, String(value));
  }
  return query.toString();
}

/**
 * The usage component: log(filters) and summary(), with the stored access
 * token, refreshed as a capability call refreshes it.
 */
export function createUsage(baseUrl, auth) {
  async function get(path) {
    const response = await sendRenewing(auth, (token) => fetch(baseUrl + path, { headers: headers({ token }) }));
    if (!response.ok) {
      const body = await errorBody(response);
      throw new ProxyError(messageOf(response, body.error), { status: response.status });
    }
    return response.json();
  }

  return {
    log(filters) {
      const query = usageQuery(filters);
      return get(query ? `/api/usage/log?${query}` : "/api/usage/log");
    },
    summary() {
      return get("/api/usage/summary");
    },
  };
}

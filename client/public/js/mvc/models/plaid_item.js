import { ApplicationModel } from "./application_model.js";

// The backend holds the bank credential; the token column only marks the kind of row.
const PROXY_MARKER = "proxy";

export class PlaidItem extends ApplicationModel {
  static get tableName() {
    return "plaid_items";
  }

  static all() {
    return this.exec("SELECT * FROM plaid_items ORDER BY institution_name");
  }

  static async findByExternalId(externalId) {
    const rows = await this.exec("SELECT * FROM plaid_items WHERE proxy_external_id = ? LIMIT 1", [externalId]);
    return rows[0] ?? null;
  }

  static async upsertByExternalId(externalId, attrs) {
    const existing = await this.findByExternalId(externalId);
    if (existing) return this.update(existing.id, attrs);
    return this.create({ ...attrs, proxy_external_id: externalId, item_id: externalId, access_token: PROXY_MARKER });
  }
}

// The record base: class-level operations over one table, records passed on
// as the plain row objects the database returns. A write given a `step` (see
// history/step.js) is kept in the undo history as part of that step.

import { dbBatch, dbExec, dbRun } from "../../db.js";

const COLUMN_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

// Field names become SQL text, so only plain identifiers pass.
function columns(fields) {
  const names = Object.keys(fields);
  for (const name of names) {
    if (!COLUMN_NAME.test(name)) throw new Error(`invalid column name: ${JSON.stringify(name)}`);
  }
  return names;
}

const valuesOf = (fields, names) => names.map((name) => fields[name] ?? null);

export class ApplicationModel {
  static get tableName() {
    throw new Error("tableName must be defined on subclass");
  }

  static now() {
    return new Date().toISOString();
  }

  static exec(sql, bind = []) {
    return dbExec(sql, bind);
  }

  static run(sql, bind = [], step = null) {
    return dbRun(sql, bind, step);
  }

  /** Runs [{ query, values }] in one database transaction, as one undo step when `step` is given. */
  static batch(statements, step = null) {
    return dbBatch(statements, step);
  }

  static all() {
    return this.exec(`SELECT * FROM ${this.tableName} ORDER BY id ASC`);
  }

  static async find(id) {
    const rows = await this.exec(`SELECT * FROM ${this.tableName} WHERE id = ?`, [id]);
    return rows[0] ?? null;
  }

  static async create(attrs, { step = null } = {}) {
    const timestamp = this.now();
    // Spreading keeps a given created_at or updated_at in its place.
    const fields = { ...attrs, created_at: timestamp, updated_at: timestamp };
    const names = columns(fields);
    // A synced store hands out ids from this computer's own range, so rows
    // made on two computers never meet under one id; elsewhere it answers NULL
    // and SQLite picks the id as it always has.
    const given = names.includes("id");
    const columnList = given ? names : ["id", ...names];
    const placeholders = [...(given ? [] : [`next_row_id('${this.tableName}')`]), ...names.map(() => "?")];
    await this.run(
      `INSERT INTO ${this.tableName} (${columnList.join(", ")}) VALUES (${placeholders.join(", ")})`,
      valuesOf(fields, names),
      step,
    );
    // Nothing may be awaited between the INSERT and this query but the query itself.
    const [{ id }] = await this.exec("SELECT last_insert_rowid() AS id");
    return this.find(id);
  }

  static async update(id, attrs, { step = null } = {}) {
    const fields = { ...attrs, updated_at: this.now() };
    const names = columns(fields);
    await this.run(`UPDATE ${this.tableName} SET ${names.map((name) => `${name} = ?`).join(", ")} WHERE id = ?`, [
      ...valuesOf(fields, names),
      id,
    ], step);
    return this.find(id);
  }

  static async destroy(id, { step = null } = {}) {
    await this.run(`DELETE FROM ${this.tableName} WHERE id = ?`, [id], step);
  }
}

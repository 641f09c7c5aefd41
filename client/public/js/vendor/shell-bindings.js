// The pages' door to the native host. Every operation is a promise that
// rejects with the host service's own message. Calls go through the bridge
// the host injects into the app's own pages only.

/** Whether this page runs inside the desktop shell (the host injected its bridge). */
export const inShell = () => Boolean(globalThis.__TALLYFERN__);

const bridge = () => {
  const host = window.__TALLYFERN__;
  if (!host) throw new Error("native services are not available in this page");
  return host;
};

// Byte arrays cross the bridge as Base64 text.
const toBase64 = (bytes) => {
  if (bytes.toBase64) return bytes.toBase64();
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
};
const fromBase64 = (text) => {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
};

async function invoke(command, args = {}, bytes) {
  try {
    return await bridge().invoke(command, args, bytes);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

// --- SQL ---------------------------------------------------------------

export class SqlDatabase {
  constructor(path) {
    this.path = path;
  }

  /** Opens (creating when missing) a database such as "sqlite:tallyfern.db". */
  static async load(path) {
    return new SqlDatabase(await invoke("sql:load", { db: path }));
  }

  /** A handle without opening; the first statement opens the database. */
  static get(path) {
    return new SqlDatabase(path);
  }

  /** Rows as objects keyed by column. */
  select(query, bindValues = []) {
    return invoke("sql:select", { db: this.path, query, values: bindValues });
  }

  /**
   * { rowsAffected, lastInsertId } of this statement. With `step` ({ id,
   * label, kind }), the statement runs in a transaction of its own and what
   * it changed becomes (or joins, for a step of the same id) the newest step
   * of the undo history.
   */
  execute(query, bindValues = [], step = null) {
    return invoke("sql:execute", { db: this.path, query, values: bindValues, ...(step ? { step } : {}) });
  }

  /**
   * Runs [{ query, values }] in order inside one database transaction on one
   * connection: all commit or none does. Resolves to one { rowsAffected,
   * lastInsertId } per statement; the first failure rejects with its message.
   * With `step`, what the batch changed is kept as an undo step, as execute does.
   */
  batch(statements, step = null) {
    return invoke("sql:batch", { db: this.path, statements, ...(step ? { step } : {}) });
  }

  /**
   * Takes back the newest step of the undo history. Resolves to { outcome:
   * "undone", label, kind }, { outcome: "refused", label, kind, table,
   * changedBySync } when its rows were changed since (then nothing changed and
   * the step is dropped), or { outcome: "empty" }.
   */
  undo() {
    return invoke("sql:undo", { db: this.path });
  }

  /** Brings the step undone last back; answers as undo does, with "redone". */
  redo() {
    return invoke("sql:redo", { db: this.path });
  }

  /** { undo, redo }: the { label, kind } of the steps undo and redo would take, or null. */
  history() {
    return invoke("sql:history", { db: this.path });
  }

  /**
   * Copies the database into a new export snapshot of the data directory
   * named `name` ("export-DIGITS-LETTERS.db"); resolves to the name.
   */
  snapshot(name) {
    return invoke("sql:snapshot", { db: this.path, name });
  }

  /**
   * Copies the open database, consistently and off the page, into a new file
   * `name` ("backup-LETTERS-DIGITS-DASHES.db") of the data directory's backups
   * folder, then checks the copy (PRAGMA quick_check); a copy that fails the
   * check is removed and the call rejects. Resolves to { name, size }.
   */
  backup(name) {
    return invoke("sql:backup", { db: this.path, name });
  }

  close() {
    return invoke("sql:close", { db: this.path });
  }
}

/** The kept backups of the backups folder, [{ name, size }] in name order. */
export const listBackups = () => invoke("sql:backups", {});

/** Closes every connection pool the SQL service holds, whichever page opened it. */
export const closeAllDatabases = () => invoke("sql:close", {});

// --- Budget sync --------------------------------------------------------

/**
 * The host's side of keeping one store on several computers: the keys, the
 * encrypted outgoing entries and the applying of other computers' entries.
 * The pages only carry the opaque texts between the host and the backend.
 * Every call rejects with the sentence to show.
 */
export class BudgetSyncStore {
  constructor(path) {
    this.path = path;
  }

  /** The store at `path`, such as "sqlite:tallyfern.db". */
  static get(path) {
    return new BudgetSyncStore(path);
  }

  /** Starts recording the store's writes when it syncs; resolves to its status. */
  start() {
    return invoke("budget_sync:start", { db: this.path });
  }

  /** { enabled, budgetId, deviceId, deviceNumber, lastSeq, pending, flaggedSplits, locked }, or { enabled: false }. */
  status() {
    return invoke("budget_sync:status", { db: this.path });
  }

  /** { keyEnvelope, recoveryKey } of a new budget key locked by `passphrase`. */
  create(passphrase) {
    return invoke("budget_sync:create", { db: this.path, passphrase });
  }

  /** Turns sync on for the budget the backend created; resolves to the status. */
  enable({ budgetId, deviceId, deviceNumber }) {
    return invoke("budget_sync:enable", { db: this.path, budgetId, deviceId, deviceNumber });
  }

  /** { seq, uploadId, parts: [base64] }: the whole store, encrypted; fails while outgoing entries wait. */
  snapshot() {
    return invoke("budget_sync:snapshot", { db: this.path });
  }

  /** Opens `keyEnvelope` with the passphrase or recovery key `secret`; resolves to { ok: true }. */
  unlock({ budgetId, keyEnvelope, secret }) {
    return invoke("budget_sync:unlock", { db: this.path, budgetId, keyEnvelope, secret });
  }

  /** Stages the budget's snapshot to replace the store at the next start; resolves to { staged: true }. */
  join({ budgetId, deviceId, deviceNumber, snapshotSeq, parts }) {
    return invoke("budget_sync:join", { db: this.path, budgetId, deviceId, deviceNumber, snapshotSeq, parts });
  }

  /** { entries: [{ data, batch, part }] }: the next entries to send, in order; empty when none wait. */
  outgoing() {
    return invoke("budget_sync:outgoing", { db: this.path });
  }

  /** Marks the entries up to (batch, part) as in the log whose head is `head`; resolves to the status. */
  sent({ batch, part, head }) {
    return invoke("budget_sync:sent", { db: this.path, batch, part, head });
  }

  /** Applies [{ seq, data }] in one transaction: { lastSeq, applied, changed, flaggedSplits }. */
  apply(entries) {
    return invoke("budget_sync:apply", { db: this.path, entries });
  }

  /** Turns sync off in this store and forgets its key; resolves to { enabled: false }. */
  leave() {
    return invoke("budget_sync:leave", { db: this.path });
  }
}

// --- Files and paths ---------------------------------------------------

export const appDataDir = () => invoke("path:resolve_directory", { directory: "app_data" });

/** Joins path parts with "/", collapsing repeated separators. */
export async function join(...parts) {
  const joined = parts.filter((part) => part !== "").join("/");
  return joined.replace(/\/{2,}/g, "/");
}

export const exists = (path) => invoke("fs:exists", { path });
export const mkdir = (path, options = {}) => invoke("fs:mkdir", { path, recursive: Boolean(options.recursive) });
export const readFile = async (path) => fromBase64(await invoke("fs:read_file", { path }));
export const writeFile = (path, data) =>
  invoke("fs:write_file", { path }, toBase64(data instanceof Uint8Array ? data : new Uint8Array(data)));
export const rename = (oldPath, newPath) => invoke("fs:rename", { from: oldPath, to: newPath });
export const copyFile = (fromPath, toPath) => invoke("fs:copy_file", { from: fromPath, to: toPath });
/** { isFile, isDirectory, size, mtime } of a path; mtime in milliseconds since 1970. */
export const stat = (path) => invoke("fs:stat", { path });
export const remove = (path, options = {}) => invoke("fs:remove", { path, recursive: Boolean(options.recursive) });

// --- Dialogs and the system browser -----------------------------------

/** A native question; resolves true only when the user picks the Ok button. */
export const dialogConfirm = (message, options = {}) =>
  invoke("dialog:message", {
    message: String(message),
    title: options.title ?? "Tallyfern",
    kind: options.kind ?? "warning",
    okLabel: options.okLabel ?? "Ok",
    cancelLabel: options.cancelLabel ?? "Cancel",
  });

export const shellOpen = (target) => invoke("shell:open", { target: String(target) });

/**
 * Shows a file the app saved into the Downloads directory in the file manager,
 * by the id its "download://saved" event carried ({ id, name, shown }).
 */
export const showDownload = (id) => invoke("download:show", { id });

/** Whether this app's loopback server holds its port, so a page sent there reaches this app. */
export const loopbackServerHoldsPort = () => invoke("local_server:holds_port");

// --- Credential store ---------------------------------------------------

/** The application's item in the credential store, or null when there is none. */
export const readCredential = () => invoke("keyring:read");

/** Creates or replaces the application's item. */
export const replaceCredential = (secret) => invoke("keyring:replace", { secret: String(secret) });

// --- Events ---------------------------------------------------------------

/** Calls handler({ event, payload }) for each event; resolves to an unlisten function. */
export async function listen(event, handler) {
  return bridge().listen(event, handler);
}

export async function once(event, handler) {
  const unlisten = bridge().listen(event, (message) => {
    unlisten();
    handler(message);
  });
  return unlisten;
}

export const emit = (event, payload = null) => invoke("event:emit", { event, payload });
export const emitTo = (target, event, payload = null) => invoke("event:emit_to", { target, event, payload });

// --- Deep links -------------------------------------------------------------

/** The links the current list holds (the start's, or the latest delivery), or null. */
export const getCurrentDeepLinkUrls = () => invoke("deep_link:get_current");

/** Calls handler(urls) for each delivery of links; resolves to an unlisten function. */
export const onOpenUrl = (handler) => listen("deep-link://new-url", ({ payload }) => handler(payload));

// --- Windows ----------------------------------------------------------------

class Window {
  constructor(label) {
    this.label = label;
  }

  close() {
    return invoke("window:close");
  }
  title() {
    return invoke("window:title");
  }
  innerSize() {
    return invoke("window:inner_size");
  }
  isVisible() {
    return invoke("window:is_visible");
  }
  setTitle(title) {
    return invoke("window:set_title", { title });
  }
  setSize({ width, height }) {
    return invoke("window:set_size", { width, height });
  }
  setPosition({ x, y }) {
    return invoke("window:set_position", { x, y });
  }
  setFocus() {
    return invoke("window:set_focus");
  }
  show() {
    return invoke("window:show");
  }
  hide() {
    return invoke("window:hide");
  }
}

/**
 * A new app window showing a page of the app. The outcome arrives as the
 * instance's events: "window://created", or "window://error" with the reason
 * (for example a label already in use).
 */
export class WebviewWindow extends Window {
  #listeners = new Map();

  constructor(label, options = {}) {
    super(label);
    const { url = "/", title = "", width = 800, height = 600 } = options;
    invoke("window:create", { label, url, title, width, height }).then(
      () => this.#fire("window://created", null),
      (error) => this.#fire("window://error", error.message),
    );
  }

  async once(event, handler) {
    const entry = (payload) => {
      this.#listeners.get(event)?.delete(entry);
      handler({ event, payload });
    };
    if (!this.#listeners.has(event)) this.#listeners.set(event, new Set());
    this.#listeners.get(event).add(entry);
    return () => this.#listeners.get(event)?.delete(entry);
  }

  listen(event, handler) {
    if (!this.#listeners.has(event)) this.#listeners.set(event, new Set());
    const entry = (payload) => handler({ event, payload });
    this.#listeners.get(event).add(entry);
    return Promise.resolve(() => this.#listeners.get(event)?.delete(entry));
  }

  #fire(event, payload) {
    for (const entry of [...(this.#listeners.get(event) ?? [])]) entry(payload);
  }
}

/** The window this page runs in. */
export const getCurrentWebviewWindow = () => new Window(bridge().label);

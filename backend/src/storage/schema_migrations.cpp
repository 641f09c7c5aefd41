#include "storage/schema_migrations.h"

#include <ctime>
#include <span>
#include <string>

namespace tallyfern::backend {

namespace {

struct Migration {
  int version;
  const char* sql;
};

// The first step is the schema the server made before it kept migrations,
// so an existing file takes it without change.
constexpr Migration kSqlite[] = {
    {1, R"sql(
    CREATE TABLE IF NOT EXISTS balances (
      user_id INTEGER PRIMARY KEY,
      millicents INTEGER NOT NULL CHECK (millicents >= 0));
    CREATE TABLE IF NOT EXISTS users (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      email TEXT NOT NULL UNIQUE,
      password_hash TEXT NOT NULL,
      created_at TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS usage_log (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      user_id INTEGER NOT NULL,
      capability TEXT NOT NULL,
      provider TEXT NOT NULL,
      raw_cost_millicents INTEGER NOT NULL,
      markup_millicents INTEGER NOT NULL,
      charged_millicents INTEGER NOT NULL,
      status TEXT NOT NULL,
      error TEXT,
      invoked_at TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS usage_log_user ON usage_log (user_id, invoked_at);
    CREATE TABLE IF NOT EXISTS refresh_tokens (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      token_hash TEXT NOT NULL UNIQUE,
      family TEXT NOT NULL,
      user_id INTEGER NOT NULL,
      state TEXT NOT NULL CHECK (state IN ('active', 'retired', 'revoked')),
      expires_at INTEGER NOT NULL,
      created_at TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS refresh_tokens_family ON refresh_tokens (family);
    CREATE INDEX IF NOT EXISTS refresh_tokens_user ON refresh_tokens (user_id);
    CREATE TABLE IF NOT EXISTS card_payment_intents (
      id TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      amount_cents INTEGER NOT NULL,
      secret_hash TEXT UNIQUE,
      status TEXT NOT NULL,
      credited INTEGER NOT NULL DEFAULT 0,
      authentication_hash TEXT UNIQUE,
      card_brand TEXT,
      card_last4 TEXT,
      card_exp_month INTEGER,
      card_exp_year INTEGER,
      payment_method_id TEXT,
      created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
    CREATE TABLE IF NOT EXISTS card_payment_methods (
      id TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      brand TEXT NOT NULL,
      last4 TEXT NOT NULL,
      exp_month INTEGER NOT NULL,
      exp_year INTEGER NOT NULL,
      is_default INTEGER NOT NULL,
      created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
    CREATE INDEX IF NOT EXISTS card_payment_methods_by_user ON card_payment_methods(user_id);
    CREATE TABLE IF NOT EXISTS bank_connections (
      external_id TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      institution_id TEXT NOT NULL,
      generated_through TEXT NOT NULL,
      created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
    CREATE TABLE IF NOT EXISTS bank_accounts (
      plaid_account_id TEXT PRIMARY KEY,
      external_id TEXT NOT NULL REFERENCES bank_connections(external_id),
      kind INTEGER NOT NULL,
      name TEXT NOT NULL,
      official_name TEXT NOT NULL,
      current_balance REAL NOT NULL,
      available_balance REAL,
      mask TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS bank_accounts_by_connection ON bank_accounts(external_id, kind);
    CREATE TABLE IF NOT EXISTS bank_link_tokens (
      token_hash TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      redirect_uri TEXT NOT NULL,
      expires_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS bank_public_tokens (
      token_hash TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      institution_id TEXT NOT NULL,
      expires_at INTEGER NOT NULL,
      used INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS bank_oauth_requests (
      state_hash TEXT PRIMARY KEY,
      link_token_hash TEXT NOT NULL,
      institution_id TEXT NOT NULL,
      decision TEXT,
      finished INTEGER NOT NULL DEFAULT 0,
      expires_at INTEGER NOT NULL);
    CREATE TABLE IF NOT EXISTS bank_secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS bank_transactions (
      plaid_transaction_id TEXT PRIMARY KEY,
      external_id TEXT NOT NULL,
      plaid_account_id TEXT NOT NULL,
      amount REAL NOT NULL,
      date TEXT NOT NULL,
      name TEXT NOT NULL,
      merchant_name TEXT,
      pending INTEGER NOT NULL,
      category TEXT NOT NULL,
      settles_on TEXT,
      removed INTEGER NOT NULL DEFAULT 0);
    CREATE INDEX IF NOT EXISTS bank_transactions_by_date ON bank_transactions(external_id, removed, date);
    CREATE INDEX IF NOT EXISTS bank_transactions_to_settle ON bank_transactions(external_id, settles_on)
      WHERE settles_on IS NOT NULL;
    CREATE TABLE IF NOT EXISTS bank_changes (
      sequence INTEGER PRIMARY KEY AUTOINCREMENT,
      external_id TEXT NOT NULL,
      kind TEXT NOT NULL,
      plaid_transaction_id TEXT NOT NULL,
      record TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS bank_changes_by_connection ON bank_changes(external_id, sequence);
    )sql"},
    // Servers sharing one database: which server wrote a pending call, which
    // servers are alive, and the sign-in throttle's counts.
    {2, R"sql(
    ALTER TABLE usage_log ADD COLUMN instance TEXT;
    CREATE TABLE server_instances (id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL);
    CREATE TABLE login_failures (
      name TEXT PRIMARY KEY,
      failures INTEGER NOT NULL,
      last_ms INTEGER NOT NULL);
    CREATE INDEX login_failures_by_age ON login_failures (last_ms);
    )sql"},
    {3, R"sql(
    -- Budget sync: each budget's log of opaque change entries and its
    -- snapshot, in parts. stored_bytes counts the budget's entries and parts
    -- for the account's quota; snapshot_upload names the finished upload;
    -- entries up to compacted_seq are gone. A device's seen_seq is the log
    -- position it has taken in: no entry past it is dropped.
    CREATE TABLE budget_sync_budgets (
      id TEXT PRIMARY KEY,
      user_id INTEGER NOT NULL,
      key_envelope TEXT NOT NULL,
      head_seq INTEGER NOT NULL DEFAULT 0,
      snapshot_seq INTEGER NOT NULL DEFAULT 0,
      snapshot_parts INTEGER NOT NULL DEFAULT 0,
      snapshot_upload TEXT,
      compacted_seq INTEGER NOT NULL DEFAULT 0,
      stored_bytes INTEGER NOT NULL DEFAULT 0,
      created_at TEXT NOT NULL);
    CREATE INDEX budget_sync_budgets_by_user ON budget_sync_budgets (user_id, created_at);
    CREATE TABLE budget_sync_devices (
      id TEXT PRIMARY KEY,
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      number INTEGER NOT NULL,
      name TEXT NOT NULL,
      created_at TEXT NOT NULL,
      last_seen_at TEXT,
      seen_seq INTEGER NOT NULL DEFAULT 0,
      removed INTEGER NOT NULL DEFAULT 0,
      UNIQUE (budget_id, number));
    CREATE TABLE budget_sync_entries (
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      seq INTEGER NOT NULL,
      data BLOB NOT NULL,
      created_at TEXT NOT NULL,
      PRIMARY KEY (budget_id, seq));
    CREATE TABLE budget_sync_snapshot_parts (
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      upload_id TEXT NOT NULL,
      part INTEGER NOT NULL,
      parts INTEGER NOT NULL,
      seq INTEGER NOT NULL,
      data BLOB NOT NULL,
      created_ms INTEGER NOT NULL,
      PRIMARY KEY (budget_id, upload_id, part));
    )sql"},
};

// The same tables in PostgreSQL's types: identity columns for the
// AUTOINCREMENT keys, BIGINT for every integer, DOUBLE PRECISION for REAL;
// flags stay 0/1 integers so that the shared SQL reads them alike.
constexpr Migration kPostgres[] = {
    {1, R"sql(
    CREATE TABLE balances (
      user_id BIGINT PRIMARY KEY,
      millicents BIGINT NOT NULL CHECK (millicents >= 0));
    CREATE TABLE users (
      id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      email TEXT NOT NULL UNIQUE,
      password_hash TEXT NOT NULL,
      created_at TEXT NOT NULL);
    CREATE TABLE usage_log (
      id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      user_id BIGINT NOT NULL,
      capability TEXT NOT NULL,
      provider TEXT NOT NULL,
      raw_cost_millicents BIGINT NOT NULL,
      markup_millicents BIGINT NOT NULL,
      charged_millicents BIGINT NOT NULL,
      status TEXT NOT NULL,
      error TEXT,
      invoked_at TEXT NOT NULL);
    CREATE INDEX usage_log_user ON usage_log (user_id, invoked_at);
    CREATE TABLE refresh_tokens (
      id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      token_hash TEXT NOT NULL UNIQUE,
      family TEXT NOT NULL,
      user_id BIGINT NOT NULL,
      state TEXT NOT NULL CHECK (state IN ('active', 'retired', 'revoked')),
      expires_at BIGINT NOT NULL,
      created_at TEXT NOT NULL);
    CREATE INDEX refresh_tokens_family ON refresh_tokens (family);
    CREATE INDEX refresh_tokens_user ON refresh_tokens (user_id);
    CREATE TABLE card_payment_intents (
      id TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      amount_cents BIGINT NOT NULL,
      secret_hash TEXT UNIQUE,
      status TEXT NOT NULL,
      credited BIGINT NOT NULL DEFAULT 0,
      authentication_hash TEXT UNIQUE,
      card_brand TEXT,
      card_last4 TEXT,
      card_exp_month BIGINT,
      card_exp_year BIGINT,
      payment_method_id TEXT,
      created_at TEXT NOT NULL DEFAULT (to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')));
    CREATE TABLE card_payment_methods (
      id TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      brand TEXT NOT NULL,
      last4 TEXT NOT NULL,
      exp_month BIGINT NOT NULL,
      exp_year BIGINT NOT NULL,
      is_default BIGINT NOT NULL,
      created_at TEXT NOT NULL DEFAULT (to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')));
    CREATE INDEX card_payment_methods_by_user ON card_payment_methods(user_id);
    CREATE TABLE bank_connections (
      external_id TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      institution_id TEXT NOT NULL,
      generated_through TEXT NOT NULL,
      created_at TEXT NOT NULL DEFAULT (to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')));
    CREATE TABLE bank_accounts (
      plaid_account_id TEXT PRIMARY KEY,
      external_id TEXT NOT NULL REFERENCES bank_connections(external_id),
      kind BIGINT NOT NULL,
      name TEXT NOT NULL,
      official_name TEXT NOT NULL,
      current_balance DOUBLE PRECISION NOT NULL,
      available_balance DOUBLE PRECISION,
      mask TEXT NOT NULL);
    CREATE INDEX bank_accounts_by_connection ON bank_accounts(external_id, kind);
    CREATE TABLE bank_link_tokens (
      token_hash TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      redirect_uri TEXT NOT NULL,
      expires_at BIGINT NOT NULL);
    CREATE TABLE bank_public_tokens (
      token_hash TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      institution_id TEXT NOT NULL,
      expires_at BIGINT NOT NULL,
      used BIGINT NOT NULL DEFAULT 0);
    CREATE TABLE bank_oauth_requests (
      state_hash TEXT PRIMARY KEY,
      link_token_hash TEXT NOT NULL,
      institution_id TEXT NOT NULL,
      decision TEXT,
      finished BIGINT NOT NULL DEFAULT 0,
      expires_at BIGINT NOT NULL);
    CREATE TABLE bank_secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE bank_transactions (
      plaid_transaction_id TEXT PRIMARY KEY,
      external_id TEXT NOT NULL,
      plaid_account_id TEXT NOT NULL,
      amount DOUBLE PRECISION NOT NULL,
      date TEXT NOT NULL,
      name TEXT NOT NULL,
      merchant_name TEXT,
      pending BIGINT NOT NULL,
      category TEXT NOT NULL,
      settles_on TEXT,
      removed BIGINT NOT NULL DEFAULT 0,
      -- SQLite's implicit insertion order, which the feed sorts by.
      rowid BIGINT GENERATED BY DEFAULT AS IDENTITY UNIQUE);
    CREATE INDEX bank_transactions_by_date ON bank_transactions(external_id, removed, date);
    CREATE INDEX bank_transactions_to_settle ON bank_transactions(external_id, settles_on)
      WHERE settles_on IS NOT NULL;
    CREATE TABLE bank_changes (
      sequence BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
      external_id TEXT NOT NULL,
      kind TEXT NOT NULL,
      plaid_transaction_id TEXT NOT NULL,
      record TEXT NOT NULL);
    CREATE INDEX bank_changes_by_connection ON bank_changes(external_id, sequence);
    )sql"},
    {2, R"sql(
    ALTER TABLE usage_log ADD COLUMN instance TEXT;
    CREATE TABLE server_instances (id TEXT PRIMARY KEY, seen_at BIGINT NOT NULL);
    CREATE TABLE login_failures (
      name TEXT PRIMARY KEY,
      failures BIGINT NOT NULL,
      last_ms BIGINT NOT NULL);
    CREATE INDEX login_failures_by_age ON login_failures (last_ms);
    )sql"},
    {3, R"sql(
    -- Budget sync: each budget's log of opaque change entries and its
    -- snapshot, in parts. stored_bytes counts the budget's entries and parts
    -- for the account's quota; snapshot_upload names the finished upload;
    -- entries up to compacted_seq are gone. A device's seen_seq is the log
    -- position it has taken in: no entry past it is dropped.
    CREATE TABLE budget_sync_budgets (
      id TEXT PRIMARY KEY,
      user_id BIGINT NOT NULL,
      key_envelope TEXT NOT NULL,
      head_seq BIGINT NOT NULL DEFAULT 0,
      snapshot_seq BIGINT NOT NULL DEFAULT 0,
      snapshot_parts BIGINT NOT NULL DEFAULT 0,
      snapshot_upload TEXT,
      compacted_seq BIGINT NOT NULL DEFAULT 0,
      stored_bytes BIGINT NOT NULL DEFAULT 0,
      created_at TEXT NOT NULL);
    CREATE INDEX budget_sync_budgets_by_user ON budget_sync_budgets (user_id, created_at);
    CREATE TABLE budget_sync_devices (
      id TEXT PRIMARY KEY,
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      number BIGINT NOT NULL,
      name TEXT NOT NULL,
      created_at TEXT NOT NULL,
      last_seen_at TEXT,
      seen_seq BIGINT NOT NULL DEFAULT 0,
      removed BIGINT NOT NULL DEFAULT 0,
      UNIQUE (budget_id, number));
    CREATE TABLE budget_sync_entries (
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      seq BIGINT NOT NULL,
      data BYTEA NOT NULL,
      created_at TEXT NOT NULL,
      PRIMARY KEY (budget_id, seq));
    CREATE TABLE budget_sync_snapshot_parts (
      budget_id TEXT NOT NULL REFERENCES budget_sync_budgets(id),
      upload_id TEXT NOT NULL,
      part BIGINT NOT NULL,
      parts BIGINT NOT NULL,
      seq BIGINT NOT NULL,
      data BYTEA NOT NULL,
      created_ms BIGINT NOT NULL,
      PRIMARY KEY (budget_id, upload_id, part));
    )sql"},
};

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

int applied_version(Connection& db) {
  auto row = db.query("SELECT coalesce(max(version), 0) FROM schema_migrations");
  return row.step() ? static_cast<int>(row.int64(0)) : 0;
}

}  // namespace

void apply_schema_migrations(Connection& db) {
  const bool postgres = db.engine() == Engine::postgresql;
  const std::span<const Migration> steps = postgres ? std::span<const Migration>(kPostgres) : kSqlite;
  db.transaction([&] {
    // Servers starting together on one database take turns; the lock ends
    // with the transaction.
    if (postgres) db.exec("SELECT pg_advisory_xact_lock(7316205)");
    db.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    const int current = applied_version(db);
    for (const auto& step : steps) {
      if (step.version <= current) continue;
      db.exec(step.sql);
      db.query("INSERT INTO schema_migrations (version, applied_at) VALUES (?1, ?2)", step.version, utc_now()).run();
    }
  });
}

}  // namespace tallyfern::backend

// SQLite statement helpers.
#include "eventstore/detail/Sqlite.h"

#include <cstdio>

namespace ledgora::store {

// Wraps SQLite's C statements for the store: SQL text becomes a Statement, values are bound by
// position, step() walks the rows and column() turns each cell into a typed value or no value. A
// Statement owns its handle until its destructor, which finalizes it or gives it back to the
// StatementCache it came from, so the cache and the connection must outlive it. The execute
// functions run that whole path for SQL whose rows are not wanted. Names reach SQL text through
// quoteIdentifier, which adds quotes and escapes nothing, so they must first pass
// isPlainIdentifier.
bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

std::string quoteIdentifier(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string fileURI(const std::string& path, std::string_view query) {
  std::string uri = "file:";
  for (unsigned char c : path) {
    // Works on bytes, so each byte of a UTF-8 character is escaped by itself. A space (0x20)
    // becomes "%20": three characters and the terminator fill buf exactly.
    if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7f) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      uri += buf;
    } else {
      uri += static_cast<char>(c);
    }
  }
  // The query is added as it stands, so the caller escapes it; a "?" in the path was escaped above
  // and cannot start it early.
  if (!query.empty()) uri += "?" + std::string(query);
  return uri;
}

void StatementCache::clear() {
  for (auto& [sql, stmt] : free_) sqlite3_finalize(stmt);
  free_.clear();
}

sqlite3_stmt* StatementCache::take(std::string_view sql, int* rc) {
  if (auto it = free_.find(std::string(sql)); it != free_.end()) {
    sqlite3_stmt* stmt = it->second;
    // Taken out while in use, so two live Statements with the same text never share one handle and
    // its cursor.
    free_.erase(it);
    *rc = SQLITE_OK;
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  return stmt;
}

void StatementCache::give(std::string_view sql, sqlite3_stmt* stmt) {
  // A reset statement holds no read position that would keep a transaction open, and cleared
  // bindings cannot leak into the next use.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (free_.size() >= kLimit) {
    sqlite3_finalize(stmt);
    return;
  }
  free_.emplace(std::string(sql), stmt);
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  prepared_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

Statement::Statement(StatementCache& cache, std::string_view sql) {
  stmt_ = cache.take(sql, &prepared_);
  // After a failed preparation cache_ stays null: the destructor then finalizes a null handle,
  // which SQLite ignores, and step() returns the preparation's error.
  if (stmt_) {
    cache_ = &cache;
    sql_ = sql;
  }
}

Statement::~Statement() {
  if (cache_)
    cache_->give(sql_, stmt_);
  else
    sqlite3_finalize(stmt_);
}

int Statement::bind(int index, const foundation::Value& value) {
  using T = foundation::Value::Type;
  switch (value.type()) {
    case T::Null:
      return sqlite3_bind_null(stmt_, index);
    case T::Boolean:
      return sqlite3_bind_int64(stmt_, index, value.boolValue() ? 1 : 0);
    case T::Integer:
      return sqlite3_bind_int64(stmt_, index, value.integerValue());
    case T::Real:
      return sqlite3_bind_double(stmt_, index, value.doubleValue());
    case T::String: {
      const std::string& s = *value.string();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may be gone before step() runs.
      return sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case T::Data: {
      const foundation::Data& d = *value.data();
      return sqlite3_bind_blob64(stmt_, index, d.data(), d.size(), SQLITE_TRANSIENT);
    }
    case T::Date:
      return sqlite3_bind_double(stmt_, index, value.date()->timeIntervalSinceReferenceDate());
    case T::Array:
    case T::Dictionary:
      break;
  }
  return SQLITE_MISMATCH;
}

int Statement::bindAll(const std::vector<foundation::Value>& values, int first) {
  // With first = 1, values[0] goes to parameter 1; the first failure stops the binding.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (int rc = bind(first + static_cast<int>(i), values[i]); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : prepared_; }
int Statement::reset() { return stmt_ ? sqlite3_reset(stmt_) : prepared_; }
int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
std::int64_t Statement::columnInteger(int index) const { return sqlite3_column_int64(stmt_, index); }

std::optional<std::string> Statement::columnText(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  // The size is asked for after the text, so it counts the bytes of the UTF-8 form; passing it
  // keeps embedded NUL characters.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

foundation::Value Statement::column(int index, ValueKind kind) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return {};
  switch (kind) {
    case ValueKind::Text:
      if (type == SQLITE_TEXT) return foundation::Value(*columnText(index));
      break;
    case ValueKind::Integer:
      if (type == SQLITE_INTEGER) return foundation::Value(sqlite3_column_int64(stmt_, index));
      // The cast drops the fraction: 2.9 reads as 2.
      if (type == SQLITE_FLOAT) return foundation::Value(static_cast<std::int64_t>(sqlite3_column_double(stmt_, index)));
      break;
    case ValueKind::Real:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return foundation::Value(sqlite3_column_double(stmt_, index));
      break;
    case ValueKind::Boolean:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return foundation::Value(sqlite3_column_int64(stmt_, index) != 0);
      break;
    case ValueKind::Date:
      if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
        return foundation::Value(foundation::Date(sqlite3_column_double(stmt_, index)));
      break;
    case ValueKind::Data:
      if (type == SQLITE_BLOB || type == SQLITE_TEXT) {
        // An empty blob comes back as a null pointer with size 0, which makes an empty Data, not a
        // null value.
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
        int size = sqlite3_column_bytes(stmt_, index);
        return foundation::Value(foundation::Data(bytes, bytes + size));
      }
      break;
  }
  // A value of another kind than the model says (a file written by someone
  // else) reads as no value rather than as a wrong one.
  return {};
}

namespace {

int run(Statement& statement, const std::vector<foundation::Value>& binds) {
  if (!statement.ok()) return statement.prepareResult();
  if (int rc = statement.bindAll(binds); rc != SQLITE_OK) return rc;
  int rc;
  // Rows are stepped over, since a statement has finished its work only at SQLITE_DONE.
  while ((rc = statement.step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

int execute(sqlite3* db, std::string_view sql, const std::vector<foundation::Value>& binds) {
  Statement statement(db, sql);
  return run(statement, binds);
}

int execute(StatementCache& cache, std::string_view sql, const std::vector<foundation::Value>& binds) {
  Statement statement(cache, sql);
  return run(statement, binds);
}

}  // namespace ledgora::store

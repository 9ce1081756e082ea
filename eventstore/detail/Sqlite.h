// Small helpers over SQLite's C interface: a prepared statement that binds
// property-list values and reads columns back as values, quoting of
// identifiers, and file names as URIs.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/value.h"

namespace ledgora::store {

// How a column's value reads back.
enum class ValueKind { Text, Integer, Real, Boolean, Date, Data };

// "name" in double quotes; the name must be a plain identifier (checked by
// the model when it is loaded).
std::string quoteIdentifier(std::string_view name);
bool isPlainIdentifier(std::string_view name);

// A "file:" URI for path (for read-only and immutable opens), with the
// characters that URIs reserve escaped.
std::string fileURI(const std::string& path, std::string_view query = {});

// Prepared statements of one connection kept for use again, by their text,
// so that work repeated on a long-lived connection is parsed once. Not
// locked: the connection's owner serialises its use. A statement taken while
// one of the same text is in use is prepared anew and kept as well; beyond
// kLimit kept statements, further ones are finalized after use.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  sqlite3* connection() const { return db_; }
  // Finalizes every kept statement (before the connection closes).
  void clear();

 private:
  friend class Statement;
  static constexpr std::size_t kLimit = 64;
  // A kept statement of that text, else a new one (rc: the preparation's result).
  sqlite3_stmt* take(std::string_view sql, int* rc);
  // Takes a statement back, reset and without bindings.
  void give(std::string_view sql, sqlite3_stmt* stmt);

  sqlite3* db_;
  std::unordered_multimap<std::string, sqlite3_stmt*> free_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // From the cache, and given back to it when done.
  Statement(StatementCache& cache, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_OK when preparing worked.
  int prepareResult() const { return prepared_; }
  bool ok() const { return prepared_ == SQLITE_OK; }

  // Binds by position, from 1: dates as seconds since the reference date,
  // booleans as 0 or 1, null as NULL. Arrays and dictionaries cannot be bound.
  int bind(int index, const foundation::Value& value);
  int bindAll(const std::vector<foundation::Value>& values, int first = 1);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int step();
  int reset();

  int columnCount() const;
  foundation::Value column(int index, ValueKind kind) const;
  std::int64_t columnInteger(int index) const;
  std::optional<std::string> columnText(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_ = SQLITE_ERROR;
  StatementCache* cache_ = nullptr;
  std::string sql_;  // with a cache: the text it is kept under
};

// Runs one statement without results; SQLite's result.
int execute(sqlite3* db, std::string_view sql, const std::vector<foundation::Value>& binds = {});
int execute(StatementCache& cache, std::string_view sql, const std::vector<foundation::Value>& binds = {});

}  // namespace ledgora::store

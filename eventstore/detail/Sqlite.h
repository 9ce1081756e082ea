// Small helpers over SQLite's C interface: a prepared statement that binds
// property-list values and reads columns back as values, quoting of
// identifiers, and file names as URIs.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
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

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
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
};

// Runs one statement without results; SQLite's result.
int execute(sqlite3* db, std::string_view sql, const std::vector<foundation::Value>& binds = {});

}  // namespace ledgora::store

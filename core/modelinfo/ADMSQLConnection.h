// Thin objects over SQLite: a connection, and prepared commands whose rows
// come back as property-list values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

// Contract.
// - A connection is used by one thread at a time: the model-information
//   connections open without SQLite's own mutex, and their users serialise
//   every use (ADMSQLObjectContext's lock).
// - Every connection keeps its temporary storage in memory
//   (PRAGMA temp_store=MEMORY): the compressed file system opens no
//   temporary files.
class ADMSQLConnection {
 public:
  ADMSQLConnection() = default;
  ~ADMSQLConnection();
  ADMSQLConnection(const ADMSQLConnection&) = delete;
  ADMSQLConnection& operator=(const ADMSQLConnection&) = delete;

  // Read-write, created when missing.
  bool open(const std::string& name);
  // Read-only, without SQLite's mutex; the name may be a "file:" URI.
  bool connect(const std::string& name);
  // True at once when already open. A failed open closes the handle and
  // forgets the name.
  bool open(const std::string& name, int flags);
  void close();

  sqlite3* database() const { return database_; }
  const std::optional<std::string>& pathToDatabase() const { return pathToDatabase_; }

 private:
  sqlite3* database_ = nullptr;
  std::optional<std::string> pathToDatabase_;
};

// Contract.
// - Parameters are bound in order, counting from 1; reset starts the count
//   again and keeps the bindings.
// - Column values: integers as 64-bit integers, text as strings, blobs as
//   data; floating-point and null columns as null.
class ADMSQLCommand {
 public:
  // None when the connection is closed or the query does not prepare.
  static std::unique_ptr<ADMSQLCommand> initWithQuery(std::string_view query, ADMSQLConnection* connection);
  ~ADMSQLCommand();
  ADMSQLCommand(const ADMSQLCommand&) = delete;
  ADMSQLCommand& operator=(const ADMSQLCommand&) = delete;

  bool bindInteger(std::int64_t value);
  bool bindText(std::string_view text);
  bool bindData(const foundation::Data& data);
  bool bindNull();

  // One step: the row's values; at the end (or on failure) the statement is
  // reset, so the next read starts at the first row again, and none answered.
  std::optional<foundation::Array> read();
  // One step: the row by column name; at the end none, and none again until
  // a reset.
  std::optional<foundation::Dictionary> readWithColumnNames();
  // One step; true for a row, the end, or OK.
  bool execute();
  bool reset();
  foundation::Value newValueForColumnAtIndex(int index) const;

  sqlite3_stmt* statement() const { return statement_; }
  void setStatement(sqlite3_stmt* statement) { statement_ = statement; }

 private:
  explicit ADMSQLCommand(sqlite3_stmt* statement) : statement_(statement) {}
  sqlite3_stmt* statement_;
  int bindIndex_ = 0;
  bool atEnd_ = false;
};

// An SQL identifier in double quotes, each quote inside doubled.
std::string DMQuotedSQLIdentifier(std::string_view name);

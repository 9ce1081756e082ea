// Shared helpers of the model-information tests: plain SQLite files made
// with SQLite itself, their stored form made by the writer, and connections
// through the compressed file system.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/modelinfo/ADMSQLiteBridgeVFS.h"
#include "core/modelinfo/tools/DMModelInfoWriter.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

namespace dmtest {

// Runs statements on a new plain database file.
inline void makePlainDatabase(const std::string& path, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  for (const std::string& sql : statements) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      sqlite3_close(db);
      throw std::runtime_error("SQL failed: " + sql + ": " + text);
    }
  }
  sqlite3_close(db);
}

inline foundation::Data fileBytes(const std::string& path) {
  return foundation::readFileContents(path).value_or(foundation::Data{});
}

inline void writeBytes(const std::string& path, const foundation::Data& bytes) {
  foundation::writeFileAtomically(path, bytes.data(), bytes.size());
}

// The stored form of a plain database.
inline void storeDatabase(const std::string& plainPath, const std::string& storedPath) {
  std::string error;
  if (!DMWriteStoredDatabase(plainPath, storedPath, &error)) throw std::runtime_error(error);
}

// A read-only connection through the compressed file system; nullptr when
// it does not open.
inline sqlite3* openCompressed(const std::string& storedPath) {
  ADMSQLiteBridgeVFS::registerVFS();
  sqlite3* db = nullptr;
  std::string uri = "file:" + storedPath + "?vfs=" + kDMCompressedVFSName;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Every row of a query as text, one string a row, columns joined by "|";
// a failed query gives one row "error <code>".
inline std::vector<std::string> rows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    out.push_back("error " + std::to_string(sqlite3_errcode(db)));
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i) row += "|";
      const unsigned char* text = sqlite3_column_text(statement, i);
      row.append(text ? reinterpret_cast<const char*>(text) : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
    }
    out.push_back(row);
  }
  if (rc != SQLITE_DONE) out.push_back("error " + std::to_string(rc));
  sqlite3_finalize(statement);
  return out;
}

// The main file of a connection, as the file system opened it.
inline sqlite3_file* mainFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
  return file;
}

}  // namespace dmtest

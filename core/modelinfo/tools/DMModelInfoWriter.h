// Writes model-information tables from record files: the plain SQLite
// database (through the object layer), its stored form (scrambled with the
// text filter, then one gzip stream) and the enciphered table folder. The
// tool qx-dmi-writer, the build's core table, the tests and the benchmark use
// it; keys and tables are the reader's settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

struct DMModelInfoRecord {
  std::string table;  // "main" for a record named without a table
  std::string name;
  std::string text;   // a property list or an XML document
};

// The records of a folder: each file <table>/<name> is a record of that
// table, each file directly in the folder one of "main"; an extension
// ".xml" or ".plist" is not part of the name, and names and tables are
// lower-cased, as lookups are. Hidden files are skipped. In name order.
std::optional<std::vector<DMModelInfoRecord>> DMReadRecordFolder(const std::string& folder, std::string* error);

// A new plain database at path (replacing a file there), one table per record
// table with the columns name and XML, rows in the records' order, and an
// index on name (but for the families, whose order matters).
bool DMWritePlainDatabase(const std::vector<DMModelInfoRecord>& records, const std::string& path, std::string* error);
// The stored form of a database image: every byte scrambled at its offset.
foundation::Data DMScrambleDatabaseImage(foundation::Data image);
// One gzip stream of the bytes.
std::optional<foundation::Data> DMGzipData(const foundation::Data& bytes);
// The stored form of the plain database at plainPath, written at storedPath.
bool DMWriteStoredDatabase(const std::string& plainPath, const std::string& storedPath, std::string* error);
// A table folder at folder: each record enciphered at its enciphered path.
bool DMWriteTableFolder(const std::vector<DMModelInfoRecord>& records, const std::string& folder, std::string* error);

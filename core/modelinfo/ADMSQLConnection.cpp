// SQLite connections and prepared commands.
#include "core/modelinfo/ADMSQLConnection.h"

#include <climits>

#include "foundation/strings.h"

ADMSQLConnection::~ADMSQLConnection() { close(); }

bool ADMSQLConnection::open(const std::string& name) {
  return open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool ADMSQLConnection::connect(const std::string& name) {
  return open(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
}

bool ADMSQLConnection::open(const std::string& name, int flags) {
  if (database_) return true;
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(handle, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(handle);
    pathToDatabase_.reset();
    return false;
  }
  database_ = handle;
  pathToDatabase_ = name;
  return true;
}

void ADMSQLConnection::close() {
  if (!database_) return;
  sqlite3_close(database_);
  database_ = nullptr;
}

std::unique_ptr<ADMSQLCommand> ADMSQLCommand::initWithQuery(std::string_view query, ADMSQLConnection* connection) {
  if (!connection || !connection->database() || query.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection->database(), query.data(), static_cast<int>(query.size()), &statement,
                         nullptr) != SQLITE_OK ||
      !statement) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return std::unique_ptr<ADMSQLCommand>(new ADMSQLCommand(statement));
}

ADMSQLCommand::~ADMSQLCommand() { sqlite3_finalize(statement_); }

bool ADMSQLCommand::bindInteger(std::int64_t value) {
  return sqlite3_bind_int64(statement_, ++bindIndex_, value) == SQLITE_OK;
}

bool ADMSQLCommand::bindText(std::string_view text) {
  return sqlite3_bind_text64(statement_, ++bindIndex_, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
         SQLITE_OK;
}

bool ADMSQLCommand::bindData(const foundation::Data& data) {
  return sqlite3_bind_blob64(statement_, ++bindIndex_, data.data(), data.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool ADMSQLCommand::bindNull() { return sqlite3_bind_null(statement_, ++bindIndex_) == SQLITE_OK; }

std::optional<foundation::Array> ADMSQLCommand::read() {
  if (sqlite3_step(statement_) != SQLITE_ROW) {
    reset();
    return std::nullopt;
  }
  int columns = sqlite3_column_count(statement_);
  if (columns <= 0) return std::nullopt;
  foundation::Array row;
  row.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) row.push_back(newValueForColumnAtIndex(i));
  return row;
}

std::optional<foundation::Dictionary> ADMSQLCommand::readWithColumnNames() {
  // SQLite would start the statement again on the next step.
  if (atEnd_) return std::nullopt;
  if (sqlite3_step(statement_) != SQLITE_ROW) {
    atEnd_ = true;
    return std::nullopt;
  }
  foundation::Dictionary row;
  int columns = sqlite3_column_count(statement_);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement_, i);
    row.set(name ? name : "", newValueForColumnAtIndex(i));
  }
  return row;
}

bool ADMSQLCommand::execute() {
  int rc = sqlite3_step(statement_);
  return rc == SQLITE_ROW || rc == SQLITE_DONE || rc == SQLITE_OK;
}

bool ADMSQLCommand::reset() {
  bindIndex_ = 0;
  atEnd_ = false;
  return sqlite3_reset(statement_) == SQLITE_OK;
}

foundation::Value ADMSQLCommand::newValueForColumnAtIndex(int index) const {
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
      return foundation::Value(static_cast<long long>(sqlite3_column_int64(statement_, index)));
    case SQLITE_TEXT: {
      const unsigned char* text = sqlite3_column_text(statement_, index);
      int length = sqlite3_column_bytes(statement_, index);
      return foundation::Value(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
      int length = sqlite3_column_bytes(statement_, index);
      return foundation::Value(foundation::Data(bytes, bytes + length));
    }
    default:
      return foundation::Value();
  }
}

std::string DMQuotedSQLIdentifier(std::string_view name) {
  return "\"" + foundation::replaceAll(name, "\"", "\"\"") + "\"";
}

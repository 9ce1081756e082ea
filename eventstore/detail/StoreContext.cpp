// The object context: uniquing, pending changes and the one-transaction save.
#include "eventstore/detail/StoreContext.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "eventstore/detail/Sqlite.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/strings.h"

namespace ledgora::store {

// ---- Row

const foundation::Value& Row::value(std::string_view key) const {
  const Attribute* a = entity_->attribute(key);
  if (!a || a->isRelation()) return foundation::Value::null();
  // A change to null is found here too and hides the stored value; only a key without a pending
  // change falls through to what was read.
  if (const foundation::Value* pending = changes_.find(key)) return *pending;
  return stored_.get(key);
}

const foundation::Value& Row::storedValue(std::string_view key) const { return stored_.get(key); }

// Returns false for an unknown name or a relation, which setRelated handles. Setting the value the
// row already has succeeds without making it pending.
bool Row::setValue(std::string_view key, foundation::Value v) {
  const Attribute* a = entity_->attribute(key);
  if (!a || a->isRelation()) return false;
  // Remembers the version this change was made against, which updateRow then demands of the file.
  // With 3 stored and 4 set, the update writes 4 only where the file still has 3. A later merging
  // refresh replaces stored_ but not this base.
  if (key == entity_->versionAttribute && state_ != State::Inserted) versionBase_ = stored_.get(key);
  if (value(key) == v) return true;
  // An inserted row has nothing in the file to go back to, so its values always stay in changes_.
  // For a stored 5 set to 7 and then to 5 again, the entry is removed.
  if (state_ != State::Inserted && stored_.get(key) == v)
    changes_.erase(key);  // back to what the file holds
  else
    changes_.set(std::string(key), std::move(v));
  // The row is noted even when its last change was just taken back; updateRow then finds nothing
  // to write.
  if (context_) context_->notePending(shared_from_this());
  return true;
}

std::shared_ptr<Row> Row::related(std::string_view relation) const {
  const Attribute* a = entity_->attribute(relation);
  if (!a || !a->isRelation()) return nullptr;
  // A pending null pointer means the relation was cleared, so it is returned as the answer and the
  // stored key is not used.
  if (auto it = relatedChanges_.find(relation); it != relatedChanges_.end()) return it->second;
  const foundation::Value& key = stored_.get(relation);
  // Without a context there is no way to find the other row, so a detached row answers only from
  // its pending relations.
  if (!key.isInteger() || !context_) return nullptr;
  const Entity* destination = context_->model().entity(a->destination);
  return destination ? context_->rowWithPrimaryKey(*destination, key.integerValue()) : nullptr;
}

bool Row::setRelated(std::string_view relation, const std::shared_ptr<Row>& row) {
  const Attribute* a = entity_->attribute(relation);
  // A null row is allowed and clears the relation; any other must be of the relation's destination
  // entity.
  if (!a || !a->isRelation() || (row && row->entityName() != a->destination)) return false;
  // Comparing pointers is enough because the context hands out one object per stored row. The call
  // may read the related row from the file.
  if (related(relation) == row) return true;
  relatedChanges_[std::string(relation)] = row;
  if (context_) context_->notePending(shared_from_this());
  return true;
}

// Follows one relation per dot and reads an attribute at the end: "a.b.c" goes through relations a
// and b to attribute c. An unset relation on the way gives null.
foundation::Value Row::valueForKeyPath(std::string_view keyPath) const {
  std::size_t dot = keyPath.find('.');
  if (dot == std::string_view::npos) return value(keyPath);
  auto next = related(keyPath.substr(0, dot));
  return next ? next->valueForKeyPath(keyPath.substr(dot + 1)) : foundation::Value();
}

bool Row::hasChanges() const {
  return state_ == State::Inserted || state_ == State::Deleted || !changes_.empty() || !relatedChanges_.empty();
}

// Holds attributes only; changed relations are kept apart in relatedChanges_.
foundation::Dictionary Row::changedValues() const { return changes_; }

// ---- Context

struct Context::SaveWork {
  std::map<const Row*, std::int64_t> assigned;  // primary keys given to inserted rows
  std::vector<std::shared_ptr<Row>> conflicts;   // rows whose version changed in the file
  std::vector<std::shared_ptr<Row>> vanished;    // rows another process deleted
};

Context::Context(std::shared_ptr<const Model> model) : model_(std::move(model)) {}

Context::~Context() {
  finishReading();
  // Callers may hold rows longer than the context lives, and a row's pointer back is a plain one,
  // so it is cleared here.
  for (auto& [key, weak] : registered_)
    if (auto row = weak.lock()) row->context_ = nullptr;
  // Newly inserted rows are found only in pending_, as they are registered by the save that gives
  // them a key.
  for (auto& row : pending_) row->context_ = nullptr;
}

void Context::notePending(const std::shared_ptr<Row>& row) {
  // pending_ holds strong references while registered_ holds weak ones, so a changed row survives
  // until it is saved even if its user lets go of it. Each row is listed once, in the order of
  // first change.
  if (std::find(pending_.begin(), pending_.end(), row) == pending_.end()) pending_.push_back(row);
}

std::shared_ptr<Row> Context::insert(std::string_view entityName) {
  const Entity* entity = model_->entity(entityName);
  if (!entity) return nullptr;
  auto row = std::make_shared<Row>(*entity, this);
  // The row has no key in the file yet: a save assigns one and registers the row under it.
  row->state_ = Row::State::Inserted;
  pending_.push_back(row);
  return row;
}

void Context::remove(const std::shared_ptr<Row>& row) {
  if (!row || row->context_ != this || row->isDeleted()) return;
  // An inserted row was never written, so dropping it from pending_ is the whole removal. A stored
  // row has to stay pending until the save has run its DELETE.
  if (row->state_ == Row::State::Inserted) {
    row->state_ = Row::State::Gone;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), row), pending_.end());
    return;
  }
  row->state_ = Row::State::Deleted;
  notePending(row);
}

bool Context::checkStore(bool forWriting, foundation::Error* error) const {
  if (!store_) {
    foundation::setError(error, storeError(kStoreNotAttachedError, "No store file is attached."));
    return false;
  }
  if (forWriting && store_->isReadOnly()) {
    foundation::setError(error, storeError(kStoreSaveError, "The store file is open for reading only."));
    return false;
  }
  return true;
}

void Context::joinReading() {
  // Does something only inside a reading span, when none of its transactions is open yet and the
  // connection is in autocommit mode, that is, outside any transaction. Later reads of the span
  // then see the same state of the file.
  if (readingDepth_ == 0 || readingStore_ || !store_ || !sqlite3_get_autocommit(store_->connection())) return;
  // A span that will write takes the write lock at its first read, so no other process can write
  // between that read and the save. If BEGIN fails, readingStore_ stays empty: this read runs by
  // itself and the next one tries again.
  bool writes = writingDepth_ > 0 && !store_->isReadOnly();
  if (execute(store_->statements(), writes ? "BEGIN IMMEDIATE" : "BEGIN") == SQLITE_OK) {
    readingStore_ = store_;
    readingWrites_ = writes;
  }
}

void Context::finishReading() {
  // SQLite may have ended the transaction itself after an error; a COMMIT would then only fail.
  if (!readingStore_) return;
  // Nothing was written in it: the end of the transaction only lets go of the file.
  if (!sqlite3_get_autocommit(readingStore_->connection())) execute(readingStore_->statements(), "COMMIT");
  readingStore_.reset();
  readingWrites_ = false;
}

void Context::endReading(bool forWriting) {
  if (forWriting && writingDepth_ > 0) --writingDepth_;
  // Spans nest and only the outermost end closes the transaction: going from 2 to 1 keeps it open.
  // If a save has taken it over meanwhile, finishReading finds no readingStore_ and returns.
  if (readingDepth_ > 0 && --readingDepth_ == 0) finishReading();
}

std::shared_ptr<Row> Context::registeredRow(const Entity& entity, std::int64_t primaryKey) const {
  auto it = registered_.find(Key(entity.name, primaryKey));
  return it == registered_.end() ? nullptr : it->second.lock();
}

// Every row read from the file passes through here, which keeps one object per entity and key. A
// row marked Gone is not revived; a new object takes its place in the registry.
std::shared_ptr<Row> Context::materialize(const Entity& entity, std::int64_t primaryKey, foundation::Dictionary stored) {
  if (auto row = registeredRow(entity, primaryKey); row && row->state_ != Row::State::Gone) {
    // A row with pending work keeps the values it was read with, so that its
    // version stays the one its changes were made against.
    if (!row->hasChanges()) row->stored_ = std::move(stored);
    return row;
  }
  auto row = std::make_shared<Row>(entity, this);
  row->primaryKey_ = primaryKey;
  row->stored_ = std::move(stored);
  registered_[Key(entity.name, primaryKey)] = row;
  return row;
}

namespace {

// The key is column 0 and the attributes follow in model order from column 1. readColumns counts
// on this order, so the two must change together.
std::string selectColumns(const Entity& entity) {
  std::string columns = "t.Z_PK";
  for (const auto& a : entity.attributes) columns += ", t." + quoteIdentifier(a.name);
  return columns;
}

foundation::Dictionary readColumns(const Statement& statement, const Entity& entity, int first) {
  foundation::Dictionary values;
  for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
    const Attribute& a = entity.attributes[i];
    // A relation's column holds the primary key of the row it points to, so it is read as an
    // integer.
    foundation::Value v = statement.column(first + static_cast<int>(i), a.isRelation() ? ValueKind::Integer : a.kind);
    // Nulls are left out of the dictionary; the save keeps stored_ in the same form.
    if (!v.isNull()) values.set(a.name, std::move(v));
  }
  return values;
}

// Joins are numbered by position in relations: the first is j0, the second j1. LEFT JOIN keeps
// rows whose relation is empty, which a plain join would drop. Every name must be a relation of
// this entity with a destination in the model.
std::string fromClause(const Model& model, const Entity& entity, const std::vector<std::string>& relations) {
  std::string from = " FROM " + quoteIdentifier(entity.name) + " AS t";
  for (std::size_t i = 0; i < relations.size(); ++i) {
    const Attribute* a = entity.attribute(relations[i]);
    std::string alias = "j" + std::to_string(i);
    from += " LEFT JOIN " + quoteIdentifier(model.entity(a->destination)->name) + " AS " + alias + " ON " + alias +
            ".Z_PK = t." + quoteIdentifier(a->name);
  }
  return from;
}

}  // namespace

// Returns false both when the row does not exist and when reading fails; only a failure sets
// error, and refresh tells the two apart by that.
bool Context::readRow(const Entity& entity, std::int64_t primaryKey, foundation::Dictionary& out,
                      foundation::Error* error) {
  if (!checkStore(false, error)) return false;
  joinReading();
  Statement select(store_->statements(),
                   "SELECT " + selectColumns(entity) + " FROM " + quoteIdentifier(entity.name) + " AS t WHERE t.Z_PK = ?");
  select.bind(1, foundation::Value(primaryKey));
  int rc = select.step();
  if (rc == SQLITE_ROW) {
    out = readColumns(select, entity, 1);
    return true;
  }
  if (rc != SQLITE_DONE)
    foundation::setError(error, sqliteError(store_->connection(), rc, store_->path(), StoreOperation::Read));
  return false;
}

std::shared_ptr<Row> Context::rowWithPrimaryKey(const Entity& entity, std::int64_t primaryKey) {
  // A row in memory is returned without reading the file, so newer values there are seen only
  // after a fetch or a refresh.
  if (auto row = registeredRow(entity, primaryKey)) return row;
  foundation::Dictionary stored;
  if (!readRow(entity, primaryKey, stored, nullptr)) return nullptr;
  return materialize(entity, primaryKey, std::move(stored));
}

// The checks fetch and count share: a store, a known entity, and a predicate that compiles for it.
// Without a predicate compiled stays as it was passed, with no joins and no binds.
bool Context::prepareQuery(std::string_view entityName, const Predicate* predicate, const Entity*& entity,
                           CompiledPredicate& compiled, foundation::Error* error) const {
  if (!checkStore(false, error)) return false;
  entity = model_->entity(entityName);
  if (!entity) {
    foundation::setError(error, storeError(kStoreInvalidRequestError, "No entity " + std::string(entityName) + "."));
    return false;
  }
  if (predicate) {
    auto c = compilePredicate(*predicate, *model_, *entity, error);
    if (!c) return false;
    compiled = std::move(*c);
  }
  return true;
}

std::optional<std::vector<std::shared_ptr<Row>>> Context::fetch(std::string_view entityName, const Predicate* predicate,
                                                                 foundation::Error* error) {
  const Entity* entity = nullptr;
  CompiledPredicate compiled;
  if (!prepareQuery(entityName, predicate, entity, compiled, error)) return std::nullopt;
  std::string sql = "SELECT " + selectColumns(*entity) + fromClause(*model_, *entity, compiled.relations);
  if (predicate) sql += " WHERE " + compiled.sql;
  sql += " ORDER BY t.Z_PK";
  joinReading();
  sqlite3* db = store_->connection();
  Statement select(store_->statements(), sql);
  // A failed preparation or binding skips the loop below and is reported by the same check as a
  // failed step.
  int rc = select.ok() ? select.bindAll(compiled.binds) : select.prepareResult();
  std::vector<std::shared_ptr<Row>> fromFile;
  while (rc == SQLITE_OK && (rc = select.step()) == SQLITE_ROW) {
    fromFile.push_back(materialize(*entity, select.columnInteger(0), readColumns(select, *entity, 1)));
    // Turns SQLITE_ROW back into SQLITE_OK so that the loop goes on. A full read therefore ends
    // with SQLITE_DONE, and any other code is an error.
    rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) {
    foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Read));
    return std::nullopt;
  }
  // What the file answers, corrected by what is pending here: deleted rows
  // leave, changed rows are judged by their values in memory, and changed or
  // inserted rows that match now join.
  std::vector<std::shared_ptr<Row>> result;
  // Pointers identify rows here because fromFile keeps them all alive, so no address can be used
  // again meanwhile.
  std::set<const Row*> seen;
  for (auto& row : fromFile) {
    seen.insert(row.get());
    if (row->isDeleted()) continue;
    // An unchanged row was already judged by the SQL. A changed one matched by its values in the
    // file, which may no longer be its values here.
    if (row->hasChanges() && predicate && !evaluatePredicate(*predicate, *row)) continue;
    result.push_back(row);
  }
  std::vector<std::shared_ptr<Row>> pending = pending_;
  for (auto& row : pending)
    if (&row->entity() == entity && !seen.count(row.get()) && !row->isDeleted() &&
        (!predicate || evaluatePredicate(*predicate, *row)))
      result.push_back(row);
  // Forget rows nobody holds any more, now and then.
  if (registered_.size() > cleanupThreshold_) {
    std::erase_if(registered_, [](const auto& entry) { return entry.second.expired(); });
    // The limit follows the rows that are left, so sweeps stay rare as the registry grows: with
    // 3000 left the next comes above 6000, with 100 left above 1024.
    cleanupThreshold_ = std::max<std::size_t>(1024, 2 * registered_.size());
  }
  return result;
}

std::optional<std::uint64_t> Context::count(std::string_view entityName, const Predicate* predicate,
                                            foundation::Error* error) {
  // SQL counts only what the file holds, so with changes pending the rows are fetched and
  // corrected in memory first.
  if (hasChanges()) {
    auto rows = fetch(entityName, predicate, error);
    return rows ? std::optional<std::uint64_t>(rows->size()) : std::nullopt;
  }
  const Entity* entity = nullptr;
  CompiledPredicate compiled;
  if (!prepareQuery(entityName, predicate, entity, compiled, error)) return std::nullopt;
  std::string sql = "SELECT count(*)" + fromClause(*model_, *entity, compiled.relations);
  if (predicate) sql += " WHERE " + compiled.sql;
  joinReading();
  sqlite3* db = store_->connection();
  Statement select(store_->statements(), sql);
  int rc = select.ok() ? select.bindAll(compiled.binds) : select.prepareResult();
  // count(*) gives exactly one row, with 0 when nothing matches, so any other result here is an
  // error.
  if (rc == SQLITE_OK && (rc = select.step()) == SQLITE_ROW) return static_cast<std::uint64_t>(select.columnInteger(0));
  foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Read));
  return std::nullopt;
}

// Reads the row again. With merge its pending changes stay on top of the new values; without it
// they are dropped, and a pending deletion is taken back. A row with key 0 has never been saved,
// so there is nothing to read.
void Context::refresh(const std::shared_ptr<Row>& row, bool merge) {
  if (!row || row->context_ != this || row->primaryKey_ == 0) return;
  foundation::Dictionary stored;
  foundation::Error error;
  if (readRow(row->entity(), row->primaryKey_, stored, &error)) {
    row->stored_ = std::move(stored);
    // The file has the row after all, so it is usable again.
    if (row->state_ == Row::State::Gone) row->state_ = Row::State::Clean;
  } else if (error.code() == 0) {
    row->state_ = Row::State::Gone;  // deleted in the file by someone else
  }
  // A row that is gone loses its changes even when merging, as there is nothing left to update.
  // After a failed read without merge the changes are dropped too, and the old stored values stay.
  if (!merge || row->state_ == Row::State::Gone) {
    row->changes_.clear();
    row->relatedChanges_.clear();
    row->versionBase_.reset();
    if (row->state_ == Row::State::Deleted) row->state_ = Row::State::Clean;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), row), pending_.end());
  }
}

// Forgets all rows and unsaved changes. Rows still held elsewhere keep their values but can no
// longer look up stored relations or become pending.
void Context::reset() {
  for (auto& [key, weak] : registered_)
    if (auto row = weak.lock()) row->context_ = nullptr;
  for (auto& row : pending_) row->context_ = nullptr;
  registered_.clear();
  pending_.clear();
}

namespace {

std::int64_t relatedKey(const std::shared_ptr<Row>& row, const std::map<const Row*, std::int64_t>& assigned) {
  if (!row) return 0;
  // A row inserted in this save gets its primaryKey_ only after the commit, so the keys assigned
  // so far are looked at first. The result 0 means no related row.
  auto it = assigned.find(row.get());
  return it != assigned.end() ? it->second : row->primaryKey();
}

}  // namespace

bool Context::insertRow(const std::shared_ptr<Row>& row, SaveWork& work, foundation::Error* error) {
  // The row may already be in, written ahead of its turn because another row points to it.
  if (work.assigned.count(row.get())) return true;
  sqlite3* db = store_->connection();
  const Entity& entity = row->entity();
  std::vector<std::string> columns;
  std::vector<foundation::Value> values;
  for (const auto& a : entity.attributes) {
    foundation::Value v;
    if (a.isRelation()) {
      auto it = row->relatedChanges_.find(a.name);
      if (it == row->relatedChanges_.end() || !it->second) continue;
      // A related row inserted in the same save goes in first, for its key.
      if (it->second->isInserted() && !insertRow(it->second, work, error)) return false;
      if (std::int64_t key = relatedKey(it->second, work.assigned)) v = foundation::Value(key);
    } else {
      v = row->changes_.get(a.name);
    }
    // Columns without a value are not named, so the table's own defaults apply to them.
    if (v.isNull()) continue;
    columns.push_back(quoteIdentifier(a.name));
    values.push_back(std::move(v));
  }
  std::string table = quoteIdentifier(entity.name);
  std::string sql;
  if (columns.empty()) {
    // SQL has no INSERT with an empty column list, so a row without any values needs this form.
    sql = "INSERT INTO " + table + " DEFAULT VALUES";
  } else {
    std::string marks = "?";
    for (std::size_t i = 1; i < columns.size(); ++i) marks += ", ?";
    sql = "INSERT INTO " + table + " (" + foundation::join(columns, ", ") + ") VALUES (" + marks + ")";
  }
  // A row whose unique key is already in the file (another process inserted
  // it meanwhile) updates that row instead: values in memory win.
  if (!entity.uniqueKey.empty()) sql += " ON CONFLICT DO NOTHING";
  int rc = execute(store_->statements(), sql, values);
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Save));
    return false;
  }
  // This is the new row's key only if a row was really inserted. After a conflict it still belongs
  // to some earlier insert, and the block below replaces it.
  std::int64_t key = sqlite3_last_insert_rowid(db);
  if (!entity.uniqueKey.empty() && sqlite3_changes(db) == 0) {
    std::string where;
    std::vector<foundation::Value> keyValues;
    // Parts of the key that are null must match too: ifnull puts the same value in place of NULL
    // on both sides, where a plain = would never be true.
    for (const auto& k : entity.uniqueKey) {
      if (!where.empty()) where += " AND ";
      where += "ifnull(" + quoteIdentifier(k) + ", x'') = ifnull(?, x'')";
      keyValues.push_back(row->changes_.get(k));
    }
    Statement select(store_->statements(), "SELECT Z_PK FROM " + table + " WHERE " + where);
    rc = select.ok() ? select.bindAll(keyValues) : select.prepareResult();
    if (rc == SQLITE_OK && (rc = select.step()) == SQLITE_ROW) {
      key = select.columnInteger(0);
      std::string sets;
      // Sets every attribute, so one that has no value in memory becomes NULL in the file. The
      // values below must follow the same order, with the key last for the WHERE.
      for (const auto& a : entity.attributes) sets += (sets.empty() ? "" : ", ") + quoteIdentifier(a.name) + " = ?";
      std::vector<foundation::Value> all;
      for (const auto& a : entity.attributes) {
        if (a.isRelation()) {
          auto it = row->relatedChanges_.find(a.name);
          std::int64_t related = it == row->relatedChanges_.end() ? 0 : relatedKey(it->second, work.assigned);
          all.push_back(related ? foundation::Value(related) : foundation::Value());
        } else {
          all.push_back(row->changes_.get(a.name));
        }
      }
      all.push_back(foundation::Value(key));
      rc = execute(store_->statements(), "UPDATE " + table + " SET " + sets + " WHERE Z_PK = ?", all);
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_CONSTRAINT;  // a conflict on another constraint than the key
    }
    if (rc != SQLITE_OK) {
      foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Save));
      return false;
    }
  }
  // Kept in work and not in the row: if the save is rolled back, the row is still an inserted one
  // without a key.
  work.assigned[row.get()] = key;
  return true;
}

bool Context::updateRow(const std::shared_ptr<Row>& row, SaveWork& work, foundation::Error* error) {
  sqlite3* db = store_->connection();
  const Entity& entity = row->entity();
  std::string sets;
  std::vector<foundation::Value> values;
  for (const auto& a : entity.attributes) {
    if (a.isRelation()) {
      auto it = row->relatedChanges_.find(a.name);
      // Only what was changed is written, so other columns keep what the file holds.
      if (it == row->relatedChanges_.end()) continue;
      if (it->second && it->second->isInserted() && !insertRow(it->second, work, error)) return false;
      std::int64_t key = relatedKey(it->second, work.assigned);
      // Key 0, a cleared relation, is written as NULL.
      values.push_back(key ? foundation::Value(key) : foundation::Value());
    } else {
      const foundation::Value* v = row->changes_.find(a.name);
      if (!v) continue;
      values.push_back(*v);
    }
    sets += (sets.empty() ? "" : ", ") + quoteIdentifier(a.name) + " = ?";
  }
  // Changes that were all taken back leave a pending row with nothing to write, and its version is
  // not checked then.
  if (sets.empty()) return true;
  std::string table = quoteIdentifier(entity.name);
  std::string sql = "UPDATE " + table + " SET " + sets + " WHERE Z_PK = ?";
  values.push_back(foundation::Value(row->primaryKey_));
  if (!entity.versionAttribute.empty()) {
    // IS, unlike =, also matches when both sides are NULL, so rows that never got a version can be
    // updated.
    sql += " AND " + quoteIdentifier(entity.versionAttribute) + " IS ?";
    // The base is the version noted when the version attribute was set, or the one last read if it
    // was not.
    values.push_back(row->versionBase_ ? *row->versionBase_ : row->stored_.get(entity.versionAttribute));
  }
  int rc = execute(store_->statements(), sql, values);
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Save));
    return false;
  }
  // No row matched, so either the row is gone or its version differs. With base 3 and 4 in the
  // file the row still exists, which makes it a conflict; without a row it has vanished.
  if (sqlite3_changes(db) == 0) {
    Statement exists(store_->statements(), "SELECT 1 FROM " + table + " WHERE Z_PK = ?");
    exists.bind(1, foundation::Value(row->primaryKey_));
    rc = exists.step();
    if (rc == SQLITE_ROW)
      work.conflicts.push_back(row);
    else if (rc == SQLITE_DONE)
      work.vanished.push_back(row);
    else {
      foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Save));
      return false;
    }
  }
  return true;
}

bool Context::save(foundation::Error* error) {
  lastConflicts_.clear();
  // Each round that meets stale rows drops them, so this ends.
  for (;;) {
    // lastConflicts_ grows only when a round drops stale rows. If the first round finds two, it
    // goes from 0 to 2 and the rest is tried again; a failure that adds none is final. So a save
    // can succeed and still leave dropped rows listed there.
    std::size_t conflicts = lastConflicts_.size();
    bool ok = saveOnce(error);
    if (ok || lastConflicts_.size() == conflicts) return ok;
  }
}

// Writes all pending rows in one transaction. Until the COMMIT has worked the rows themselves are
// not updated, so after a failure they are still pending and can be saved again; only conflicting
// rows lose their changes.
bool Context::saveOnce(foundation::Error* error) {
  if (pending_.empty()) return true;
  if (!checkStore(true, error)) return false;
  if (!store_->isStillAtPath()) {
    // Writes would go to a file that is no longer the store (deleted or
    // replaced): they would be lost.
    auto missing = std::make_shared<const foundation::Error>(
        foundation::kCocoaErrorDomain, foundation::kFileReadNoSuchFileError,
        foundation::Dictionary{{foundation::kLocalizedDescriptionKey,
                                foundation::Value("The store file was removed or replaced.")},
                               {foundation::kFilePathErrorKey, foundation::Value(store_->path())}});
    foundation::setError(error, storeError(kStoreSaveError, "The store file was removed or replaced.", missing));
    return false;
  }
  sqlite3* db = store_->connection();
  int rc = SQLITE_OK;
  // Taking over the span's transaction keeps its lock unbroken from the first read to the commit.
  if (readingStore_ == store_ && readingWrites_ && !sqlite3_get_autocommit(db)) {
    // The write transaction the reads before it opened: it is this save's now.
    readingStore_.reset();
    readingWrites_ = false;
  } else {
    // A transaction opened only for reading must end first, as SQLite does not allow a BEGIN
    // inside another.
    finishReading();  // a write transaction of its own, waiting for other writers
    rc = execute(store_->statements(), "BEGIN IMMEDIATE");
  }
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, store_->path(), StoreOperation::Save));
    return false;
  }
  // Rolled back on every way out but a commit, exceptions included.
  struct Transaction {
    StatementCache& statements;
    bool open = true;
    ~Transaction() {
      if (open) execute(statements, "ROLLBACK");
    }
  } transaction{store_->statements()};
  auto fail = [&](int result) {
    foundation::setError(error, sqliteError(db, result, store_->path(), StoreOperation::Save));
    return false;
  };
  if (willSaveForTesting_) willSaveForTesting_();
  // The file may have been rewritten for another model since we opened it.
  foundation::Error metadataError;
  // Read inside the write transaction, so no other process can change the metadata between this
  // check and the commit.
  auto metadata = store_->readMetadata(&metadataError);
  if (!metadata || !model_->isCompatible(*metadata)) {
    foundation::setError(error, metadata ? storeError(foundation::kFileReadCorruptFileError,
                                                      "The store file was made for another model.")
                                         : metadataError);
    return false;
  }
  SaveWork work;
  std::vector<std::shared_ptr<Row>> pending = pending_;
  for (auto& row : pending) {
    bool ok = true;
    // Deleted rows match neither case and wait for the loop below.
    if (row->state_ == Row::State::Inserted)
      ok = insertRow(row, work, error);
    else if (row->state_ == Row::State::Clean)
      ok = updateRow(row, work, error);
    if (!ok) return false;
  }
  // Deletions come last, when the updates have already moved relations away from these rows.
  // Deleting a row that another process has removed affects nothing and is no error.
  for (auto& row : pending)
    if (row->state_ == Row::State::Deleted) {
      rc = execute(store_->statements(), "DELETE FROM " + quoteIdentifier(row->entityName()) + " WHERE Z_PK = ?",
                   {foundation::Value(row->primaryKey_)});
      if (rc != SQLITE_OK) return fail(rc);
    }
  if (!work.conflicts.empty()) {
    // Rolled back before the refreshes, which must read what the file really holds and not this
    // save's own writes.
    execute(store_->statements(), "ROLLBACK");
    // Cleared before refresh, since its read may open a new reading transaction that the
    // destructor's ROLLBACK would otherwise end.
    transaction.open = false;
    // The stale rows' changes can never be written: drop them; the caller
    // writes the rest again.
    for (auto& row : work.conflicts) {
      // This also takes the row out of pending_, so the next round has fewer rows to write.
      refresh(row, false);
      lastConflicts_.push_back(row);
    }
    foundation::setError(error, storeError(kStoreVersionConflictError,
                                           "A row was changed in the store file since it was read."));
    return false;
  }
  // If COMMIT fails, open is still true and the destructor rolls back.
  if ((rc = execute(store_->statements(), "COMMIT")) != SQLITE_OK) return fail(rc);
  transaction.open = false;
  // Written: what is in memory is now what the file holds.
  for (auto& row : pending) {
    switch (row->state_) {
      case Row::State::Inserted: {
        std::int64_t key = work.assigned[row.get()];
        // An insert that met an existing unique key ended up on a row that may already be in
        // memory as another object. That one is detached, so that the key again stands for a
        // single object.
        if (auto other = registeredRow(row->entity(), key); other && other != row) other->context_ = nullptr;
        row->primaryKey_ = key;
        row->state_ = Row::State::Clean;
        row->stored_ = row->changes_;
        registered_[Key(row->entityName(), key)] = row;
        break;
      }
      case Row::State::Deleted:
        row->state_ = Row::State::Gone;
        registered_.erase(Key(row->entityName(), row->primaryKey_));
        break;
      case Row::State::Clean:
        // A null removes the entry, as readColumns leaves nulls out as well.
        for (auto [k, v] : row->changes_)
          if (v.isNull())
            row->stored_.erase(k);
          else
            row->stored_.set(k, v);
        break;
      case Row::State::Gone:
        break;
    }
    for (auto& [name, related] : row->relatedChanges_) {
      // The related row may come later in this loop and have no primaryKey_ yet, so its key is
      // taken from work.assigned.
      std::int64_t key = relatedKey(related, work.assigned);
      if (key)
        row->stored_.set(name, foundation::Value(key));
      else
        row->stored_.erase(name);
    }
    row->changes_.clear();
    row->relatedChanges_.clear();
    row->versionBase_.reset();
  }
  // Done after the loop, which handled these rows as Clean ones. Their changes were not written
  // anywhere and are already cleared.
  for (auto& row : work.vanished) row->state_ = Row::State::Gone;
  pending_.clear();
  return true;
}

}  // namespace ledgora::store

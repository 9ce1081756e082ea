// The object context: a unit of work over one store file. Rows fetched
// through it are unique per stored row (fetching a row twice gives the same
// object); inserts, changes and deletions stay pending in memory until a save
// writes all of them in one write transaction, stay pending when the save
// fails, and are dropped by a reset. Values in memory win over the file's
// when a save writes a row, except for a row whose entity has a version
// attribute: it is written only while the file still holds the version that
// the row had when its version was last set (refreshing the row does not
// move that base); else that row's pending change is dropped, the rest of
// the save is written, and the row is listed in lastConflicts().
//
// A context is not locked by itself: its owner holds a lock around every
// use (the event store's store lock).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eventstore/detail/StoreFile.h"
#include "eventstore/detail/StoreModel.h"
#include "eventstore/detail/StorePredicate.h"
#include "foundation/error.h"
#include "foundation/value.h"

namespace ledgora::store {

class Context;

// One row of an entity (a managed object).
class Row : public std::enable_shared_from_this<Row> {
 public:
  const Entity& entity() const { return *entity_; }
  const std::string& entityName() const { return entity_->name; }
  // 0 until the row is saved.
  std::int64_t primaryKey() const { return primaryKey_; }

  // An attribute's value: the pending one, else the stored one; null when
  // absent or not an attribute. Valid until the row next changes.
  const foundation::Value& value(std::string_view key) const;
  // The value as last read from or written to the file.
  const foundation::Value& storedValue(std::string_view key) const;
  // Sets an attribute (a null value clears it); a value equal to the current
  // one changes nothing. False for a key the entity lacks or a relation.
  bool setValue(std::string_view key, foundation::Value value);
  // A to-one relation's row (read from the file when needed), or nullptr.
  std::shared_ptr<Row> related(std::string_view relation) const;
  bool setRelated(std::string_view relation, const std::shared_ptr<Row>& row);
  // An attribute, or a relation followed by an attribute of its row.
  foundation::Value valueForKeyPath(std::string_view keyPath) const;

  bool isInserted() const { return state_ == State::Inserted; }
  bool isDeleted() const { return state_ == State::Deleted || state_ == State::Gone; }
  bool hasChanges() const;
  // The pending attribute changes, name to new value (a nil as null).
  foundation::Dictionary changedValues() const;

  Row(const Entity& entity, Context* context) : entity_(&entity), context_(context) {}

 private:
  friend class Context;
  enum class State { Clean, Inserted, Deleted, Gone };

  const Entity* entity_;
  Context* context_;  // the registering context; null once dropped by a reset
  std::int64_t primaryKey_ = 0;
  State state_ = State::Clean;
  foundation::Dictionary stored_;   // attribute (relation: the related Z_PK) -> value
  foundation::Dictionary changes_;  // pending attribute values
  std::map<std::string, std::shared_ptr<Row>, std::less<>> relatedChanges_;  // pending relations
  // The stored version a pending version change was made against.
  std::optional<foundation::Value> versionBase_;
};

class Context : public std::enable_shared_from_this<Context> {
 public:
  explicit Context(std::shared_ptr<const Model> model);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Model& model() const { return *model_; }
  // The store file the context reads and writes; nullptr: none (fetches and
  // saves fail with kStoreNotAttachedError).
  const std::shared_ptr<Store>& store() const { return store_; }
  void setStore(std::shared_ptr<Store> store) {
    finishReading();
    store_ = std::move(store);
  }

  // A new row, pending until saved; nullptr for an unknown entity.
  std::shared_ptr<Row> insert(std::string_view entity);
  // Marks the row deleted (an inserted row is simply dropped).
  void remove(const std::shared_ptr<Row>& row);

  // The rows of an entity that match (every row without a predicate), in the
  // file's order and then the pending inserts, with pending changes taken
  // into account.
  std::optional<std::vector<std::shared_ptr<Row>>> fetch(std::string_view entity, const Predicate* predicate,
                                                         foundation::Error* error = nullptr);
  std::optional<std::uint64_t> count(std::string_view entity, const Predicate* predicate,
                                     foundation::Error* error = nullptr);
  // Reads the row from the file again; with merge its pending changes are
  // kept on top, without they are dropped.
  void refresh(const std::shared_ptr<Row>& row, bool merge);

  // Reads between beginReading() and the matching endReading() share one read
  // transaction (one lock of the file and one look at whether another process
  // changed it) instead of one each, and see the file as it was at the first
  // of them. A save, and a change of store, end that transaction first; reads
  // after it open a new one. Calls nest. forWriting: the transaction is a
  // write transaction from the first read on (waiting for other writers
  // then), and the next save writes and commits in it, so reads and save
  // lock the file once.
  void beginReading(bool forWriting = false) {
    ++readingDepth_;
    if (forWriting) ++writingDepth_;
  }
  void endReading(bool forWriting = false);
  // Ends the shared read transaction now (before slow work in the scope).
  void finishReading();

  bool hasChanges() const { return !pending_.empty(); }
  // Writes every pending change in one transaction. Rows refused for their
  // version are left out (their changes dropped) and the rest is written
  // again in a new transaction; they are listed in lastConflicts().
  bool save(foundation::Error* error = nullptr);
  const std::vector<std::shared_ptr<Row>>& lastConflicts() const { return lastConflicts_; }

  // Tests: runs inside each save's transaction, before anything is written
  // (it may throw, as a failing save would).
  void setWillSaveHandlerForTesting(std::function<void()> handler) { willSaveForTesting_ = std::move(handler); }
  // Drops every row object and every pending change.
  void reset();

 private:
  friend class Row;
  using Key = std::pair<std::string, std::int64_t>;

  void notePending(const std::shared_ptr<Row>& row);
  std::shared_ptr<Row> registeredRow(const Entity& entity, std::int64_t primaryKey) const;
  std::shared_ptr<Row> rowWithPrimaryKey(const Entity& entity, std::int64_t primaryKey);
  std::shared_ptr<Row> materialize(const Entity& entity, std::int64_t primaryKey, foundation::Dictionary stored);
  bool readRow(const Entity& entity, std::int64_t primaryKey, foundation::Dictionary& out, foundation::Error* error);
  bool checkStore(bool forWriting, foundation::Error* error) const;
  // The entity and the compiled condition of a fetch or count.
  bool prepareQuery(std::string_view entityName, const Predicate* predicate, const Entity*& entity,
                    CompiledPredicate& compiled, foundation::Error* error) const;

  struct SaveWork;
  bool insertRow(const std::shared_ptr<Row>& row, SaveWork& work, foundation::Error* error);
  bool updateRow(const std::shared_ptr<Row>& row, SaveWork& work, foundation::Error* error);

  std::shared_ptr<const Model> model_;
  std::shared_ptr<Store> store_;
  std::map<Key, std::weak_ptr<Row>> registered_;
  std::size_t cleanupThreshold_ = 1024;
  std::vector<std::shared_ptr<Row>> pending_;  // rows with pending work, in the order first changed
  std::vector<std::shared_ptr<Row>> lastConflicts_;
  std::function<void()> willSaveForTesting_;
  int readingDepth_ = 0, writingDepth_ = 0;
  std::shared_ptr<Store> readingStore_;  // the store whose shared transaction is open
  bool readingWrites_ = false;           // that transaction is a write transaction
  // Opens the shared read transaction when reads are batched and none is open.
  void joinReading();
  bool saveOnce(foundation::Error* error);
};

// Batches the reads of a scope (see Context::beginReading); the context's
// owner holds its lock for the whole scope.
class ReadingScope {
 public:
  enum Mode { ForReading, ForWriting };
  explicit ReadingScope(Context& context, Mode mode = ForReading) : context_(context), writing_(mode == ForWriting) {
    context_.beginReading(writing_);
  }
  ~ReadingScope() { context_.endReading(writing_); }
  ReadingScope(const ReadingScope&) = delete;
  ReadingScope& operator=(const ReadingScope&) = delete;

 private:
  Context& context_;
  bool writing_;
};

}  // namespace ledgora::store

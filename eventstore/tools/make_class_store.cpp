// Builds the read-only event class database of Ledgora's bundle from the
// checked-in list of event classes: a store file of the current model whose
// only rows are the generic class rows.
//   qx-ledgora-class-store MODEL.mom CLASSES.plist OUTPUT.qxstore
#include <cstdio>

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/detail/Sqlite.h"
#include "eventstore/detail/StoreErrors.h"
#include "eventstore/detail/StoreFile.h"
#include "eventstore/detail/StoreModel.h"
#include "foundation/property_list.h"

// Loads the store model and the property list of classes, then has writeStoreFile build the output
// file with a fill callback that inserts one row for each entry of the list. The loads, the
// callback and the writer report through foundation::Error, and a failure in any of them is
// printed to stderr and ends in exit status 1. A wrong argument count ends in 2.
int main(int argc, char** argv) {
  using namespace ledgora::store;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODEL.mom CLASSES.plist OUTPUT.qxstore\n", argv[0]);
    return 2;
  }
  foundation::Error error;
  auto model = Model::load(argv[1], &error);
  auto classes = foundation::readPropertyListFile(argv[2], &error);
  if (!model || !classes || !classes->isArray()) {
    std::fprintf(stderr, "%s\n", error.localizedDescription().c_str());
    return 1;
  }
  std::string output = argv[3];
  // The callback holds references to classes and output, so it must not outlive this function's
  // locals. Returning false stops at the first entry that fails.
  StoreFill fill{{}, [&](sqlite3* db, foundation::Error* fillError) {
                   for (const auto& entry : *classes->array()) {
                     const auto& c = entry;
                     // Only the id and the handler are checked; severity and total states go to
                     // the insert as the list has them.
                     if (!c[kEventClassID].isString() || !c[kEventHandler].isString()) {
                       *fillError = storeError(kStoreMigrationError, "A class without an id or handler.");
                       return false;
                     }
                     // The values follow the order of the column names, so a new column needs its
                     // name, its placeholder and its value at the same position.
                     int rc = execute(db,
                                      "INSERT INTO QXEventClass (eventClassID, eventHandler, eventSeverity, totalStates) "
                                      "VALUES (?, ?, ?, ?)",
                                      {c[kEventClassID], c[kEventHandler], c[kEventSeverity], c[kEventTotalStates]});
                     if (rc != SQLITE_OK) {
                       *fillError = sqliteError(db, rc, output, StoreOperation::Save);
                       return false;
                     }
                   }
                   return true;
                 }};
  if (!writeStoreFile(*model, output + ".tmp", output, 0644, fill, &error)) {
    std::fprintf(stderr, "%s: %s\n", output.c_str(), error.description().c_str());
    return 1;
  }
  return 0;
}

// What the event store's tests share: the store model of the source tree,
// new store files, a temporary machine root with the store's settings, and
// running the main run loop until something happens.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "eventstore/detail/StoreContext.h"
#include "eventstore/detail/StoreFile.h"
#include "eventstore/detail/StoreModel.h"
#include "foundation/date.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace ledgora_test {

inline std::string resource(const std::string& name) { return std::string(QX_LEDGORA_RESOURCES) + "/" + name; }

inline std::shared_ptr<const ledgora::store::Model> currentModel() {
  static auto model = ledgora::store::Model::load(resource("QXStoreModel.momd/QXStoreModel 2.mom"));
  return model;
}
inline std::shared_ptr<const ledgora::store::Model> previousModel() {
  static auto model = ledgora::store::Model::load(resource("QXStoreModel.momd/QXStoreModel.mom"));
  return model;
}

// A model of a later version than this library knows (its file is written
// into folder).
inline std::shared_ptr<const ledgora::store::Model> laterModel(const std::string& folder) {
  foundation::Array schema;
  for (const auto& sql : currentModel()->schema()) schema.push_back(foundation::Value(sql));
  std::string path = folder + "/later.mom";
  foundation::writePropertyListFile(path, foundation::Value(foundation::Dictionary{
                                              {"Identifier", foundation::Value("QXStoreModel 3")},
                                              {"Schema", foundation::Value(schema)}}));
  return ledgora::store::Model::load(path);
}

// A new store file of the model, with SQL run inside its writing transaction.
inline bool makeStoreFile(const ledgora::store::Model& model, const std::string& path,
                          const std::vector<std::string>& statements = {}) {
  ledgora::store::StoreFill fill{{}, [&](sqlite3* db, foundation::Error*) {
                                   for (auto& sql : statements)
                                     if (ledgora::store::execute(db, sql) != SQLITE_OK) return false;
                                   return true;
                                 }};
  return ledgora::store::writeStoreFile(model, path + ".tmp", path, 0644, fill);
}

// One SQL answer as text ("" for none), read by a connection of its own.
inline std::string queryText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    ledgora::store::Statement s(db, sql);
    if (s.step() == SQLITE_ROW) out = s.columnText(0).value_or("");
  }
  sqlite3_close(db);
  return out;
}

// SQLite's integrity check of a file ("ok" when sound), read-write so that
// a journal left by a killed process is rolled back first.
inline std::string integrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    ledgora::store::Statement s(db, "PRAGMA integrity_check");
    if (s.step() == SQLITE_ROW) answer = s.columnText(0).value_or("");
  }
  sqlite3_close(db);
  return answer;
}

// A temporary machine root for the store, its log and its group setting:
// the group is the one of the test's user, so the shared modes apply.
class StoreRoot {
 public:
  explicit StoreRoot(const std::string& group = "root")
      : group_("QX_LEDGORA_STORE_GROUP", group), log_("QX_LEDGORA_LOG_PATH", home_.root() + "/Ledgora.log") {}
  const testsupport::TempHome& home() const { return home_; }
  std::string system() const { return home_.systemRoot(); }
  std::string shared() const { return system() + "/Users/Shared"; }
  std::string storeFolder() const { return shared() + "/QX/QX Event Store"; }
  std::string storePath() const { return storeFolder() + "/QXEventStore.qxstore"; }
  std::string legacyPath() const { return shared() + "/Orvan-Kovash/QX Event Store/QXEventStore.qxstore"; }

 private:
  testsupport::TempHome home_;
  testsupport::ScopedEnv group_, log_;
};

using testsupport::runMainLoopUntil;

// A bundle folder that names an application (its Info.plist only).
inline std::string makeApplicationBundle(const std::string& folder, const std::string& identifier) {
  std::string bundle = folder + "/" + identifier + ".app";
  testsupport::makeDirectories(bundle + "/Contents");
  foundation::writePropertyListFile(bundle + "/Contents/Info.plist",
                                    foundation::Value(foundation::Dictionary{
                                        {"CFBundleIdentifier", foundation::Value(identifier)}}));
  return bundle;
}

// The tests' store program run with arguments as the application of a
// bundle, by this user or by "nobody", its output in a file.
class ToolChild {
 public:
  ToolChild(const std::vector<std::string>& arguments, const std::string& output, const std::string& bundle,
            bool asOtherUser)
      : output_(output) {
    std::vector<std::string> argv{QX_LEDGORA_TEST_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (asOtherUser)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    testsupport::ChildProcess::Options options;
    options.stdoutPath = output;
    options.environment["QX_MAIN_BUNDLE"] = bundle;
    child_ = testsupport::ChildProcess(argv, options);
  }
  std::string output() const { return testsupport::fileExists(output_) ? testsupport::readFile(output_) : ""; }
  bool waitFor(const std::string& word, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return testsupport::waitUntil([&] { return output().find(word) != std::string::npos; }, timeout);
  }
  testsupport::ChildProcess& process() { return child_; }

 private:
  std::string output_;
  testsupport::ChildProcess child_;
};

}  // namespace ledgora_test

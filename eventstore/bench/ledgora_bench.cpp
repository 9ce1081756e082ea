// Benchmark of the event store, in one run on a temporary root on this
// machine's disk with a private machine-wide bus:
// - adding events, one commit each, through QXEventStore against a
//   hand-written SQLite program that stores the same rows in a file of the
//   same schema, indexes and pragmas (journal_mode DELETE, the store's
//   synchronous setting) with prepared statements: per event the class and
//   source lookups and the insert, in one transaction. The two take turns
//   event by event, so both meet the same load; events per second of both.
// - the change notice across processes: a second process (another
//   application) observes QXEventStoreChangedExternallyNotification; for each
//   add, the time from the add's return to the notice there, on the
//   monotonic clock, one add waiting for the previous notice.
//
//   ledgora_bench [--events N] [--notices M] [--smoke]
// (--smoke: a few events and notices, for checking that it works.)
#include <grp.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "eventstore/QXEventStore.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/notification_center.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "testsupport/testsupport.h"

namespace {

// CLOCK_MONOTONIC is shared by the processes of one machine, so a stamp from the observer can be
// subtracted from one taken here. 2 s and 5 ns give 2000000005.
std::int64_t monotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "ledgora_bench: %s\n", why.c_str());
  std::exit(1);
}

const char* const kClassID = "com.qx.printer.state.devicestatus.outputbinclosed";
const char* const kSourceID = "SN-BENCH-0001";

// Each event has the same class and source, so the cost of an add does not vary with them. The 0
// and 2 of the status match the eventCurrentState and totalStates that RawStore writes.
std::shared_ptr<QXEvent> newEvent() {
  auto e = std::make_shared<QXEvent>();
  auto s = std::make_shared<QXEventSource>();
  s->setIdentifier(kSourceID);
  s->setName("Bench Model");
  e->setSource(s);
  e->setClassID(kClassID);
  e->setHandler("com.qx.eventhandler.alert");
  e->setTriggerTime(foundation::Date::now());
  e->setStatus(0, 2);
  return e;
}

// The second process: prints "ready", then "ID NANOSECONDS" for each
// external change it hears.
int observe() {
  auto facade = QXEventStore::sharedQXEventStore();
  if (!facade) return 1;
  foundation::NotificationCenter::defaultCenter().addObserverForName(
      QXEventStoreChangedExternallyNotification, facade.get(), [](const foundation::Notification& n) {
        // The stamp is taken before anything is formatted or written, so the cost of the output
        // stays out of the latency.
        std::int64_t now = monotonicNanoseconds();
        std::printf("%s %lld\n", n.userInfo().get(QXEventStoreChangedEventIDKey).stringValue().c_str(),
                    static_cast<long long>(now));
        // With stdout sent to a file the C library buffers in blocks; without the flush the line
        // would sit in this process while main polls the file for it.
        std::fflush(stdout);
      });
  // Printed only once the observer is registered. Main waits for this line before its first add,
  // so that no notice is sent before someone listens.
  std::printf("ready\n");
  std::fflush(stdout);
  // Runs the loop in slices of one second and never returns; main ends this process with a kill.
  for (;;) foundation::RunLoop::main()->runUntil(foundation::Date::now().addingTimeInterval(1));
}

// ---- The hand-written peer

class RawStore {
 public:
  RawStore(const std::string& path, const std::vector<std::string>& schema, int synchronous) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fail("cannot open the raw store");
    sqlite3_busy_timeout(db_, 10000);
    exec("PRAGMA journal_mode = delete");
    exec("PRAGMA synchronous = " + std::to_string(synchronous));
    for (const auto& sql : schema) exec(sql);
    // The class row is put in once, up front, since add() treats a missing class as fatal.
    // sourceID is left out because the class lookup below asks for a row where it is NULL.
    exec("INSERT INTO QXEventClass (eventClassID, eventHandler, eventSeverity, totalStates) VALUES ('" +
         std::string(kClassID) + "', 'com.qx.eventhandler.alert', 2, 2)");
    // IMMEDIATE takes the write lock at the start of the transaction instead of at the first
    // insert, so the lookups already run under it.
    begin_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    classLookup_ = prepare("SELECT Z_PK FROM QXEventClass WHERE eventClassID = ? AND sourceID IS NULL");
    sourceLookup_ = prepare("SELECT Z_PK, sourceName FROM QXEventSource WHERE sourceID = ?");
    sourceInsert_ = prepare("INSERT INTO QXEventSource (sourceID, sourceName) VALUES (?, ?)");
    eventInsert_ = prepare(
        "INSERT INTO QXEvent (eventID, eventReadStatus, eventTriggerTime, eventCurrentState, eventClass, "
        "eventAdditionalInfo, eventSourceID, eventVersionNumber) VALUES (?, 0, ?, 0, ?, ?, ?, 0)");
    // The additional info is an empty dictionary, encoded once here and bound again for each
    // event.
    auto info = foundation::writePropertyList(foundation::Value(foundation::Dictionary{}),
                                              foundation::PropertyListFormat::Binary);
    info_ = info ? *info : foundation::Data{};
  }
  ~RawStore() {
    // Statements have to be finalized before the close: sqlite3_close refuses a connection that
    // still has open ones.
    for (auto* s : {begin_, commit_, classLookup_, sourceLookup_, sourceInsert_, eventInsert_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  // Stores one event in a transaction of its own. Any failed step ends the program through fail(),
  // so there is no rollback path.
  void add(const QXEvent& event) {
    run(begin_);
    sqlite3_bind_text(classLookup_, 1, event.classID().c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(classLookup_) != SQLITE_ROW) fail("no class row");
    // The column has to be read before the reset, after which the row is no longer available.
    std::int64_t classKey = sqlite3_column_int64(classLookup_, 0);
    sqlite3_reset(classLookup_);
    const std::string& source = event.source()->identifier();
    sqlite3_bind_text(sourceLookup_, 1, source.c_str(), -1, SQLITE_STATIC);
    bool known = sqlite3_step(sourceLookup_) == SQLITE_ROW;
    sqlite3_reset(sourceLookup_);
    // The source is the same for all events of the benchmark, so this insert runs on the first add
    // only; later adds do two lookups and one insert.
    if (!known) {
      sqlite3_bind_text(sourceInsert_, 1, source.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(sourceInsert_, 2, event.source()->name().c_str(), -1, SQLITE_STATIC);
      run(sourceInsert_);
    }
    sqlite3_bind_text(eventInsert_, 1, event.identifier().c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(eventInsert_, 2, event.triggerTime()->timeIntervalSinceReferenceDate());
    sqlite3_bind_int64(eventInsert_, 3, classKey);
    // SQLITE_STATIC makes SQLite use the bytes in place without copying. info_ is a member and is
    // not changed after construction, so they outlive the step.
    sqlite3_bind_blob(eventInsert_, 4, info_.data(), static_cast<int>(info_.size()), SQLITE_STATIC);
    sqlite3_bind_text(eventInsert_, 5, source.c_str(), -1, SQLITE_STATIC);
    run(eventInsert_);
    run(commit_);
  }

 private:
  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(db_));
    return s;
  }
  // For statements that give no rows: anything but SQLITE_DONE is fatal, so the two lookups are
  // stepped in add() instead. The reset makes the statement usable again, and clearing the
  // bindings drops its pointers into the event's strings.
  void run(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc != SQLITE_DONE) fail(sqlite3_errmsg(db_));
  }
  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_, *commit_, *classLookup_, *sourceLookup_, *sourceInsert_, *eventInsert_;
  foundation::Data info_;
};

int storeSynchronousSetting(const std::string& path) {
  sqlite3* db = nullptr;
  int value = 2;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA synchronous", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      value = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
  }
  // Reached on failure too, because sqlite3_open_v2 normally hands back a handle even when it
  // cannot open the file.
  sqlite3_close(db);
  return value;
}

std::vector<std::string> storeSchema() {
  // The model file of Ledgora's bundle holds the schema the store uses.
  auto model = foundation::readPropertyListFile(QX_LEDGORA_MODEL);
  // A model that cannot be read, is not a dictionary or has no "Schema" array leaves the list
  // empty, so the one check below covers all three.
  std::vector<std::string> schema;
  if (model && model->isDictionary())
    if (const auto* list = model->dictionary()->get("Schema").array())
      for (const auto& sql : *list) schema.push_back(sql.stringValue());
  if (schema.empty()) fail("no store schema");
  return schema;
}

}  // namespace

int main(int argc, char** argv) {
  int events = 2000, notices = 400;
  for (int i = 1; i < argc; ++i) {
    // Turns this process into the observer at once, before main sets up a temporary root, bus or
    // store of its own.
    if (std::strcmp(argv[i], "--observe") == 0) return observe();
    if (std::strcmp(argv[i], "--smoke") == 0) {
      // Options apply in the order given: "--smoke --events 100" runs 100 events and 20 notices,
      // while "--events 100 --smoke" runs 40 and 20.
      events = 40;
      notices = 20;
    } else if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, and max lifts that to 1. At least one round is
      // needed: the rates divide by the time spent, and the median reads an element of the
      // latencies.
      events = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--notices") == 0 && i + 1 < argc) {
      notices = std::max(1, std::atoi(argv[++i]));
    }
  }

  // The root, the bus and the environment come first because the store opened below is to use
  // them. As locals they are torn down in reverse order, the root last.
  testsupport::TempHome home;
  testsupport::SystemBus bus;
  if (!bus.ok()) fail("no private bus");
  testsupport::ScopedEnv log("QX_LEDGORA_LOG_PATH", home.root() + "/Ledgora.log");
  // Shared as on an installed machine: through a group (here our own).
  struct group* ours = ::getgrgid(::getegid());
  testsupport::ScopedEnv group("QX_LEDGORA_STORE_GROUP", ours ? std::string(ours->gr_name) : std::string("root"));
  auto facade = QXEventStore::sharedQXEventStore();
  if (!facade) fail("no event store");
  std::string storePath = facade->coordinator()->databaseAccessor()->paths().storePath;
  // The raw file lies in the store's own folder, so both write to the same file system.
  RawStore raw(foundation::path::deletingLastPathComponent(storePath) + "/raw.sqlite", storeSchema(),
               storeSynchronousSetting(storePath));

  // ---- Adds, taking turns event by event, so both meet the same disk.
  double oursSeconds = 0, rawSeconds = 0;
  for (int i = 0; i < events; ++i) {
    // Both events are built before the clock starts. The middle stamp ends the store's turn and
    // begins the raw one, so nothing falls between the two.
    auto a = newEvent(), b = newEvent();
    std::int64_t start = monotonicNanoseconds();
    foundation::Error error;
    if (!facade->addEvent(*a, &error)) fail("add failed: " + error.description());
    std::int64_t middle = monotonicNanoseconds();
    raw.add(*b);
    std::int64_t end = monotonicNanoseconds();
    oursSeconds += static_cast<double>(middle - start) / 1e9;
    rawSeconds += static_cast<double>(end - middle) / 1e9;
  }
  // For example, 2000 events in 2.5 s are 800/s, and in 2.0 s of raw time 1000/s, which prints as
  // 0.80x and just meets the goal.
  double oursRate = events / oursSeconds, rawRate = events / rawSeconds;
  std::printf("event adds, one commit each (%d events): %.0f/s vs raw SQLite %.0f/s = %.2fx (goal >= 0.8)\n", events,
              oursRate, rawRate, oursRate / rawRate);

  // ---- The change notice in a second process of another application.
  std::string bundle = home.root() + "/com.qx.bench.observer.app";
  testsupport::makeDirectories(bundle + "/Contents");
  // Written before the child starts, as QX_MAIN_BUNDLE points the child at this folder for its
  // identity.
  foundation::writePropertyListFile(bundle + "/Contents/Info.plist",
                                    foundation::Value(foundation::Dictionary{
                                        {"CFBundleIdentifier", foundation::Value("com.qx.bench.observer")}}));
  std::string output = home.root() + "/observer.txt";
  testsupport::ChildProcess::Options options;
  options.stdoutPath = output;
  options.environment["QX_MAIN_BUNDLE"] = bundle;
  // The link /proc/self/exe leads to the running program, so the child is this same executable in
  // its observer role.
  testsupport::ChildProcess observer({std::filesystem::read_symlink("/proc/self/exe").string(), "--observe"}, options);
  auto ready = [&] {
    return testsupport::fileExists(output) && testsupport::readFile(output).find("ready\n") != std::string::npos;
  };
  if (!testsupport::waitUntil(ready, std::chrono::seconds(20)))
    fail("the observer did not start");

  std::vector<double> latencies;
  // Bytes of the output file already taken over. Each poll reads the whole file but appends only
  // the new tail to seen, which holds text not yet matched.
  std::size_t readUpTo = 0;
  std::string seen;
  for (int i = 0; i < notices; ++i) {
    auto e = newEvent();
    foundation::Error error;
    if (!facade->addEvent(*e, &error)) fail("add failed: " + error.description());
    std::int64_t returned = monotonicNanoseconds();
    // The space ends the identifier, so the number starts right behind the key. In "E1 5000000"
    // the key "E1 " is 3 characters long and atoll reads 5000000 from there.
    std::string key = e->identifier() + " ";
    std::int64_t heard = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard) {
      std::string text = testsupport::readFile(output);
      if (text.size() > readUpTo) {
        seen += text.substr(readUpTo);
        readUpTo = text.size();
      }
      if (auto at = seen.find(key); at != std::string::npos) {
        heard = std::atoll(seen.c_str() + at + key.size());
        // Only one add is waiting at a time, so the text up to here is no longer needed; readUpTo
        // stays where it is.
        seen.clear();
      } else if (std::chrono::steady_clock::now() > deadline) {
        // The deadline is looked at only after the search has failed, so a notice already in the
        // file counts even when it is late.
        fail("no notice for " + e->identifier());
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    // Nanoseconds to milliseconds. The value is negative if the observer hears the notice before
    // addEvent has returned here.
    latencies.push_back(static_cast<double>(heard - returned) / 1e6);
  }
  observer.kill(9);
  std::sort(latencies.begin(), latencies.end());
  // Both picks are plain indexes into the sorted list. With 400 values the median is index 200,
  // the upper of the two middle ones, and the 99th percentile is index 396. With 20 values the
  // latter is index 19, the largest.
  double median = latencies[latencies.size() / 2];
  double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  // The goal is 1 ms, so the same number serves as the time and as the ratio to the goal.
  std::printf("change notice across processes, median (%d adds): %.3f ms vs 1 ms = %.2fx (goal <= 1)\n", notices,
              median, median);
  std::printf("change notice across processes, 99th percentile: %.3f ms\n", p99);
  return 0;
}

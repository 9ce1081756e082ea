// The recoveries of store errors on a real store and a private bus, with a
// fake authorizer in place of the administrator's dialog that grants or
// cancels, and the real repair helper run without privileges on the test's
// root.
#include "eventstore/QXESRecoveryAttempter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXAuthenticationHandler.h"
#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/strings.h"
#include "store_support.h"

namespace {

using ledgora_test::runMainLoopUntil;

// Uses lstat, so a link at the path is reported as itself and cannot pass with the mode of its
// target.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Authorizations made here write into the lists of this one object, so a test can check afterwards
// what was asked and which targets were run. They hold a reference to it, so it must outlive them.
// The grant is fixed when the object is built.
class FakeAuthorizer : public QXAuthorizer {
 public:
  explicit FakeAuthorizer(bool grant) : grant_(grant) {}
  std::unique_ptr<QXAuthorization> create(QXAuthorizationStatus* status) override {
    *status = errAuthorizationSuccess;
    return std::make_unique<Authorization>(*this);
  }
  std::vector<std::string> asked, runs;

 private:
  struct Authorization : QXAuthorization {
    explicit Authorization(FakeAuthorizer& owner) : owner(owner) {}
    QXAuthorizationStatus copyRights(const std::string& right, std::uint32_t flags) override {
      // Recorded as the right, a blank and the flags, for example "system.privilege.admin 19".
      owner.asked.push_back(right + " " + std::to_string(flags));
      granted = owner.grant_;
      return granted ? errAuthorizationSuccess : errAuthorizationCanceled;
    }
    QXAuthorizationStatus runRepairHelper(QXRepairTarget target) override {
      // Running needs a grant on this same authorization first. A refused run is not recorded, so
      // the list of runs holds only helpers that were really started.
      if (!granted) return errAuthorizationDenied;
      owner.runs.push_back(repairTargetName(target));
      // The helper's exit code is passed on as the status: 0 is success, and other values such as
      // 2 for a missing file reach the caller unchanged.
      return testsupport::run({QX_LEDGORA_REPAIR_HELPER, repairTargetName(target)}).exitCode;
    }
    FakeAuthorizer& owner;
    bool granted = false;
  };
  bool grant_;
};

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    // The log is only written when its file exists at the process's first line.
    testsupport::writeFile(root.home().root() + "/Ledgora.log", "");
    accessor = QXDatabaseAccessor::initPrivately();
    ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
    coordinator = std::make_shared<QXStoreCoordinator>(accessor);
    auto& center = desktop::DistributedNotificationCenter::machineCenter();
    for (const char* name : {kFileUpdated, kStoreUpdated})
      tokens.push_back(center.addObserver(name, std::nullopt, [this](const desktop::DistributedNotification& n) {
        // The two notices keep their number under different keys. Each is noted as name and value,
        // such as "Store Updated 4096", or with "-" when the key is absent.
        const foundation::Value* code = n.userInfo.find(n.name == kFileUpdated ? kErrorCode : QXEventStoreChangeKey);
        notices.push_back(n.name + " " + (code ? code->description() : "-"));
      }));
  }
  void TearDown() override {
    // The center outlives the fixture and the observers capture it, so they must be removed here.
    // This also runs when SetUp stopped at a failed assertion; the list is then empty or holds
    // what was added.
    for (auto token : tokens) desktop::DistributedNotificationCenter::machineCenter().removeObserver(token);
    // The authorizer is a process-wide setting; without this the next test would start with the
    // one set here.
    QXAuthorizer::setCurrent(nullptr);
  }
  // Passing the coordinator is what lets the error carry a recovery attempter for codes that have
  // one.
  foundation::Error storeError(std::int64_t code) { return errorWithCode(code, coordinator); }
  bool heard(const std::string& notice) {
    // Notices arrive while the main loop runs, so it is run until the wanted one is there. The
    // list is not cleared within a test, so an earlier notice with the same text matches as well.
    return runMainLoopUntil([&] { return std::find(notices.begin(), notices.end(), notice) != notices.end(); });
  }
  std::shared_ptr<FakeAuthorizer> authorize(bool grant) {
    auto fake = std::make_shared<FakeAuthorizer>(grant);
    QXAuthorizer::setCurrent(fake);
    return fake;
  }
  std::string log() const { return testsupport::readFile(root.home().root() + "/Ledgora.log"); }
  // Whether this process writes the log of this test's root (it keeps the
  // log of the first test that ran in it).
  bool logging() const { return !log().empty(); }

  // Members are built in this order and destroyed in reverse, so the bus and the test's root are
  // there before the accessor and the coordinator and go after them.
  testsupport::SystemBus bus;
  ledgora_test::StoreRoot root;
  std::shared_ptr<QXDatabaseAccessor> accessor;
  std::shared_ptr<QXStoreCoordinator> coordinator;
  std::vector<desktop::DistributedNotificationCenter::Token> tokens;
  std::vector<std::string> notices;
};

TEST_F(RecoveryTest, StoreErrorsCarryTheAttempterAndOtherCodesRecoverNothing) {
  EXPECT_NE(storeError(kQXEventStoreCorruptedError).recoveryAttempter(), nullptr);
  EXPECT_EQ(storeError(kQXEventStoreStaleEventError).recoveryAttempter(), nullptr);
  QXESRecoveryAttempter attempter(coordinator);
  EXPECT_FALSE(attempter.attemptRecoveryFromError(foundation::Error(QXEventStoreErrorDomain, -994), 0));
  // Options are accepted as 0 and 1 or as 1000 and 1001. These values lie just past the first
  // range and on both sides of the second.
  for (std::size_t option : {2, 999, 1002})
    EXPECT_FALSE(storeError(kQXEventStoreCorruptedError).attemptRecovery(option)) << option;
}

TEST_F(RecoveryTest, TryingACorruptedStoreAgainReloadsItAndTellsEveryone) {
  auto before = accessor->mainContext().store();
  // 1000 is the first option, as 0 is. A store object different from the one noted before shows
  // that the store was really opened again.
  EXPECT_TRUE(storeError(kQXEventStoreCorruptedError).attemptRecovery(1000));
  EXPECT_NE(accessor->mainContext().store(), before);
  EXPECT_TRUE(heard("File Updated -")) << foundation::join(notices, "; ");
  EXPECT_TRUE(heard("Store Updated 4096")) << foundation::join(notices, "; ");
  // Without a file the first option cannot help.
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  EXPECT_FALSE(storeError(kQXEventStoreCorruptedError).attemptRecovery(0));
}

TEST_F(RecoveryTest, CreatingAfterACorruptedStoreMakesANewFile) {
  testsupport::writeFile(root.storePath(), "not a database");
  EXPECT_TRUE(storeError(kQXEventStoreCorruptedError).attemptRecovery(1001));
  EXPECT_TRUE(accessor->isPersistentStoreCreated());
  // The second option replaces the unreadable file and seeds the new one, hence 21 classes and not
  // 0.
  EXPECT_EQ(ledgora_test::queryText(root.storePath(), "SELECT count(*) FROM QXEventClass"), "21");
  EXPECT_TRUE(heard("Store Updated 4096"));
}

TEST_F(RecoveryTest, RepairingAccessNeedsTheAdministratorAndRestoresTheGroupModes) {
  const std::string folders[] = {root.shared() + "/QX", root.storeFolder()};
  for (const auto& f : folders) ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(root.storePath().c_str(), 0600), 0);
  // An extra file beside the store, with a mode of its own, shows that the repair covers side
  // files too.
  testsupport::writeFile(root.storePath() + "-wal", "");
  ASSERT_EQ(::chmod((root.storePath() + "-wal").c_str(), 0644), 0);

  auto cancelled = authorize(false);
  // Option 1 and option 1001 below are the same choice, the repair. Cancelling must stop after the
  // one question: no helper run and no changed mode.
  EXPECT_FALSE(storeError(kQXEventStoreNoWritePermissionError).attemptRecovery(1));
  EXPECT_EQ(cancelled->asked, (std::vector<std::string>{"system.privilege.admin 19"}));
  EXPECT_TRUE(cancelled->runs.empty());
  EXPECT_EQ(modeOf(root.storePath()), 0600u);
  if (logging()) {
    EXPECT_NE(log().find("Autherization failed"), std::string::npos) << log();
    EXPECT_NE(log().find("status=[-60006]"), std::string::npos) << log();
  }

  auto granted = authorize(true);
  EXPECT_TRUE(storeError(kQXEventStoreNoWritePermissionError).attemptRecovery(1001));
  // Folders come before the files inside them, from the outside in. The last target appears
  // because the -wal file exists; the pkexec test has none, and its list ends with "store".
  EXPECT_EQ(granted->runs, (std::vector<std::string>{"qx-folder", "store-folder", "store", "store-wal"}));
  for (const auto& f : folders) EXPECT_EQ(modeOf(f), 02770u) << f;
  EXPECT_EQ(modeOf(root.storePath()), 0660u);
  EXPECT_EQ(modeOf(root.storePath() + "-wal"), 0660u);
  EXPECT_EQ(modeOf(root.shared()), 0755u);  // the shared users folder is left as it is
  EXPECT_TRUE(heard("File Updated 256"));
  if (logging()) {
    std::string text = log();
    auto stars = text.find("***************"), success = text.find("Autherization seccess");
    EXPECT_TRUE(stars != std::string::npos && success != std::string::npos && stars < success) << text;
    EXPECT_NE(text.find("status=[0]"), std::string::npos) << text;
  }
}

// The pkexec authorizer with a stand-in pkexec that logs how it was called
// and answers as polkit's would: dismissed (126), refused (127), or the
// helper run (here without privileges, on the test's root).
TEST_F(RecoveryTest, ThePkexecAuthorizerAsksThroughTheHelperAndRunsItPerTarget) {
  struct stat helper;
  ASSERT_EQ(::stat(QX_LEDGORA_REPAIR_HELPER, &helper), 0);
  if (helper.st_uid != 0) GTEST_SKIP() << "the built repair helper must belong to root to be trusted";
  std::string pkexec = root.home().root() + "/pkexec", calls = root.home().root() + "/pkexec-calls";
  // The script adds its arguments as one line to the calls file, then exits with 126 or 127 or
  // turns into the helper through exec, so that the helper's exit code becomes its own.
  testsupport::writeFile(pkexec,
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$*\" >> \"$QX_TEST_PKEXEC_CALLS\"\n"
                         "case \"$QX_TEST_PKEXEC_ANSWER\" in cancel) exit 126;; deny) exit 127;; esac\n"
                         "exec \"$@\"\n");
  ASSERT_EQ(::chmod(pkexec.c_str(), 0755), 0);
  testsupport::ScopedEnv callsSetting("QX_TEST_PKEXEC_CALLS", calls);
  // Reads and deletes the calls file, so each use gives only the calls made since the last one. No
  // file means that nothing was called and gives an empty text.
  auto callsMade = [&] {
    std::string text = testsupport::fileExists(calls) ? testsupport::readFile(calls) : std::string();
    ::unlink(calls.c_str());
    return text;
  };
  const std::string h = QX_LEDGORA_REPAIR_HELPER;
  QXAuthorizer::setCurrent(QXAuthorizer::pkexec(pkexec, h));
  ASSERT_EQ(::chmod(root.storePath().c_str(), 0600), 0);

  // The refusals come before the grant because all rows share one store file: it stays 0600 until
  // the last row repairs it. "authorize" is called first, and a refusal there keeps the targets
  // from being run.
  struct Case {
    const char* answer;
    QXAuthorizationStatus status;
    std::string calls;
  } cases[] = {
      {"cancel", errAuthorizationCanceled, h + " authorize\n"},
      {"deny", errAuthorizationDenied, h + " authorize\n"},
      {"grant", errAuthorizationSuccess,
       h + " authorize\n" + h + " qx-folder\n" + h + " store-folder\n" + h + " store\n"},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv answer("QX_TEST_PKEXEC_ANSWER", c.answer);
    EXPECT_EQ(authenticateUser(), c.status) << c.answer;
    EXPECT_EQ(callsMade(), c.calls) << c.answer;
    EXPECT_EQ(modeOf(root.storePath()), c.status == errAuthorizationSuccess ? 0660u : 0600u) << c.answer;
  }
  // The helper runs as it is asked to; a missing file is its own status.
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  auto authorization = QXAuthorizer::current()->create(nullptr);
  ASSERT_TRUE(authorization);
  // The answer setting ended with the loop, so the script goes straight to the helper, which
  // reports 2 for the missing file.
  EXPECT_EQ(repairPermissionsAtPath(root.storePath(), *authorization), 2);
  // Only empties the calls file, so that the checks below start from nothing.
  callsMade();

  // A helper others may change, or no pkexec, runs nothing.
  std::string copy = root.home().root() + "/helper";
  testsupport::writeFile(copy, testsupport::readFile(h));
  // 0775 lets the group write to the copy. The empty calls text below shows that it is turned down
  // before pkexec is even started.
  ASSERT_EQ(::chmod(copy.c_str(), 0775), 0);
  QXAuthorizer::setCurrent(QXAuthorizer::pkexec(pkexec, copy));
  EXPECT_EQ(authenticateUser(), errAuthorizationToolExecuteFailure);
  EXPECT_EQ(callsMade(), "");
  QXAuthorizer::setCurrent(QXAuthorizer::pkexec(root.home().root() + "/no-pkexec", h));
  EXPECT_EQ(authenticateUser(), errAuthorizationInternal);
  EXPECT_EQ(callsMade(), "");
}

TEST_F(RecoveryTest, TheRepairTouchesOnlyTheStoresOwnFiles) {
  auto granted = authorize(true);
  QXAuthorizationStatus status = 0;
  auto authorization = granted->create(&status);
  // The right is granted first, so the refusals below come from the paths. Without a grant they
  // would fail as well and prove nothing.
  ASSERT_EQ(authorization->copyRights(kQXAdministratorRight, 19), errAuthorizationSuccess);
  // A path that is not one of the store's is refused without running anything.
  EXPECT_NE(repairPermissionsAtPath("/etc/passwd", *authorization), 0);
  // This spelling leads to the real store file but is refused all the same, so a path has to be
  // written as the store's own.
  EXPECT_NE(repairPermissionsAtPath(root.storeFolder() + "/../QX Event Store/QXEventStore.qxstore", *authorization), 0);
  EXPECT_TRUE(granted->runs.empty());

  // A store file that is a link, or has a second name, is left alone.
  std::string outside = root.home().root() + "/outside";
  testsupport::writeFile(outside, "x");
  ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), root.storePath().c_str()), 0);
  EXPECT_EQ(testsupport::run({QX_LEDGORA_REPAIR_HELPER, "store"}).exitCode, 1);
  EXPECT_EQ(modeOf(outside), 0600u);
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  // A hard link shares its inode with the outside file, so a mode set through the store's name
  // would change that file too. lstat shows an ordinary file here; only the link count gives it
  // away.
  ASSERT_EQ(::link(outside.c_str(), root.storePath().c_str()), 0);
  EXPECT_EQ(testsupport::run({QX_LEDGORA_REPAIR_HELPER, "store"}).exitCode, 1);
  EXPECT_EQ(modeOf(outside), 0600u);
  // Names outside its list and other arguments are refused.
  EXPECT_EQ(testsupport::run({QX_LEDGORA_REPAIR_HELPER, "/etc/passwd"}).exitCode, 64);
  EXPECT_EQ(testsupport::run({QX_LEDGORA_REPAIR_HELPER, "store", "extra"}).exitCode, 64);
  // Started by pkexec, the helper ignores the machine-wide root of its environment.
  if (::access("/Users/Shared/QX", F_OK) != 0) {
    // A plain file replaces the hard link, so the helper would repair it if it looked in the
    // test's root. Exit code 2 and the unchanged 0600 show that it looked elsewhere.
    ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
    testsupport::writeFile(root.storePath(), "");
    ASSERT_EQ(::chmod(root.storePath().c_str(), 0600), 0);
    testsupport::ChildProcess::Options elevated;
    // pkexec sets this variable for the programs it starts, so setting it by hand makes the helper
    // take itself for one started that way.
    elevated.environment["PKEXEC_UID"] = "1000";
    EXPECT_EQ(testsupport::run({QX_LEDGORA_REPAIR_HELPER, "store"}, elevated).exitCode, 2);
    EXPECT_EQ(modeOf(root.storePath()), 0600u);
  }
}

TEST_F(RecoveryTest, AMissingStoreIsMadeAgain) {
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  auto error = coordinator->storeError();
  ASSERT_TRUE(error);
  ASSERT_EQ(error->code(), kQXEventStoreMissingError);
  // One error object is used for all three attempts: each goes by the file as it is at that
  // moment, so the option that fails here succeeds at the end.
  EXPECT_FALSE(error->attemptRecovery(1000));  // trying again finds no file
  EXPECT_TRUE(error->attemptRecovery(1001));
  EXPECT_TRUE(testsupport::fileExists(root.storePath()));
  EXPECT_TRUE(accessor->isPersistentStoreCreated());
  EXPECT_TRUE(heard("Store Updated 4096"));
  EXPECT_TRUE(error->attemptRecovery(0));  // now there is one
}

TEST_F(RecoveryTest, AFullDiskRecoversOnceMoreThanAMillionBytesAreFree) {
  struct Case {
    double free;
    bool recovered;
  };
  // The amounts are in millions of bytes and the limit itself is not enough: 2.0 recovers, 1.0 and
  // 0.2 do not.
  for (const auto& c : {Case{2.0, true}, Case{1.0, false}, Case{0.2, false}}) {
    coordinator->setAvailableSpaceProviderForTesting([&](const std::string& path) {
      EXPECT_EQ(path, "/");
      return std::optional<double>(c.free);
    });
    // All options lead to the same check of free space, so the result depends on the amount and
    // not on the choice.
    for (std::size_t option : {0, 1000, 1})
      EXPECT_EQ(storeError(kQXEventStoreDiskFullError).attemptRecovery(option), c.recovered) << c.free;
  }
}

}  // namespace

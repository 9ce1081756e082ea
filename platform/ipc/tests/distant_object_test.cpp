// Distant objects: a root object served on one thread's run loop and a
// client on another's: values by copy (null and "$" keys included), objects
// by reference and the messages that come back to them on the client's run
// loop, one proxy per object, references given back, time limits, and every
// kind of failure.
#include "ipc/distant_object.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "foundation/notification_center.h"
#include "foundation/thread.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;
using foundation::Value;
using ipc::DistantArguments;
using ipc::DistantValue;
using ipc::PortFailure;
using namespace std::chrono_literals;

namespace {

const char* kName = "com.qx.test.Distant";

// The served object: "echo" answers its first argument, "keep" keeps its
// first argument (an object) and answers whether it is the one kept
// before, "tell" sends the kept object "told" with its argument, "drop"
// lets it go, "block" holds its run loop until released, "throw" throws.
class Root final : public ipc::DistantTarget {
 public:
  bool handle(const std::string& selector, const DistantArguments& arguments, DistantValue* answer,
              ipc::DistantConnection&) override {
    if (selector == "echo") {
      if (answer && !arguments.empty()) *answer = arguments[0];
      return true;
    }
    if (selector == "keep") {
      auto proxy = arguments.empty() ? nullptr : arguments[0].proxy();
      std::lock_guard guard(lock);
      bool same = proxy && proxy == kept;
      kept = proxy;
      if (answer) *answer = DistantValue(Value(same));
      return true;
    }
    if (selector == "tell") {
      std::shared_ptr<ipc::DistantObject> observer;
      {
        std::lock_guard guard(lock);
        observer = kept;
      }
      if (observer) observer->send("told", {arguments.empty() ? DistantValue() : arguments[0]});
      return true;
    }
    if (selector == "drop") {
      std::lock_guard guard(lock);
      kept.reset();
      return true;
    }
    if (selector == "block") {
      std::unique_lock guard(lock);
      changed.wait_for(guard, 20s, [&] { return released; });
      return true;
    }
    if (selector == "throw") throw std::runtime_error("failed");
    return false;
  }
  void release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  std::shared_ptr<ipc::DistantObject> kept;
  bool released = false;
};

// The client's observer: notes each "told" and the thread it came on.
class Observer final : public ipc::DistantTarget {
 public:
  bool handle(const std::string& selector, const DistantArguments& arguments, DistantValue*,
              ipc::DistantConnection&) override {
    if (selector != "told") return false;
    std::lock_guard guard(lock);
    told.push_back(arguments.empty() || !arguments[0].value() ? Value() : *arguments[0].value());
    threads.push_back(foundation::currentThreadName());
    changed.notify_all();
    return true;
  }
  bool waitForTold(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return told.size() >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Value> told;
  std::vector<std::string> threads;
};

class Distant : public ::testing::Test {
 protected:
  void SetUp() override {
    serverThread = foundation::Thread::startWithRunLoop("server");
    clientThread = foundation::Thread::startWithRunLoop("client");
    root = std::make_shared<Root>();
    service = ipc::DistantService::serve(kName, root, nullptr, serverThread->runLoop());
    ASSERT_TRUE(service);
    connection = ipc::DistantConnection::connectionWithRegisteredName(kName);
    ASSERT_TRUE(connection);
    connection->removeRunLoop(foundation::RunLoop::current());
    connection->addRunLoop(clientThread->runLoop());
    proxy = connection->rootProxy();
    ASSERT_TRUE(proxy);
  }
  void TearDown() override {
    root->release();
    proxy.reset();
    connection.reset();
    service.reset();
    for (auto& thread : {serverThread, clientThread}) {
      thread->stop();
      thread->waitUntilFinished();
    }
  }

  testsupport::TempHome home;
  std::shared_ptr<foundation::Thread> serverThread, clientThread;
  std::shared_ptr<Root> root;
  std::unique_ptr<ipc::DistantService> service;
  std::shared_ptr<ipc::DistantConnection> connection;
  std::shared_ptr<ipc::DistantObject> proxy;
};

TEST_F(Distant, ValuesTravelByCopy) {
  const Value values[] = {
      Value("text"),
      Value(nullptr),
      Value(foundation::Array{Value(1), Value(nullptr), Value(2.5)}),
      Value(Dictionary{{"$null", true}, {"$$x", Value(nullptr)}, {"plain", Dictionary{{"deep", Value(nullptr)}}}}),
      Value(foundation::Data{0, 1, 255}),
  };
  for (const Value& value : values) {
    SCOPED_TRACE(value.description());
    DistantValue answer;
    ASSERT_EQ(proxy->call("echo", {DistantValue(value)}, &answer), PortFailure::None);
    ASSERT_TRUE(answer.value());
    EXPECT_EQ(*answer.value(), value);
  }
  DistantValue answer(Value(1));
  EXPECT_EQ(proxy->call("echo", {DistantValue()}, &answer), PortFailure::None);
  EXPECT_TRUE(answer.isNothing());
}

TEST_F(Distant, ObjectsTravelByReferenceAndHearBackOnTheirRunLoop) {
  auto observer = std::make_shared<Observer>();
  DistantValue same;
  ASSERT_EQ(proxy->call("keep", {DistantValue(observer)}, &same), PortFailure::None);
  EXPECT_FALSE(same.value()->boolValue());
  // The object sent again is the one proxy the server already holds.
  ASSERT_EQ(proxy->call("keep", {DistantValue(observer)}, &same), PortFailure::None);
  EXPECT_TRUE(same.value()->boolValue());
  ASSERT_EQ(proxy->send("tell", {DistantValue(Value(7))}), PortFailure::None);
  ASSERT_TRUE(observer->waitForTold(1));
  EXPECT_EQ(observer->told[0], Value(7));
  EXPECT_EQ(observer->threads[0], "client");
  // Once the server lets its proxy go, the connection lets the object go.
  std::weak_ptr<Observer> weak = observer;
  observer.reset();
  ASSERT_EQ(proxy->call("drop", {}), PortFailure::None);
  EXPECT_TRUE(testsupport::waitUntil([&] { return weak.expired(); }, 10s));
}

TEST_F(Distant, FailuresAreNamedNeverThrown) {
  EXPECT_EQ(proxy->call("unknown", {}), PortFailure::MessageFailed);
  EXPECT_EQ(proxy->call("throw", {}), PortFailure::MessageFailed);
  EXPECT_FALSE(ipc::isPortFailure(PortFailure::MessageFailed));
  // An answer that does not come in time.
  connection->setReplyTimeout(0.2);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(proxy->call("block", {}), PortFailure::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // While the server's run loop is held, asking for the root still
  // answers (the connection's own), but its messages wait.
  EXPECT_EQ(proxy->call("echo", {DistantValue(Value(1))}), PortFailure::Timeout);
  root->release();
  connection->setReplyTimeout(5);
  EXPECT_EQ(proxy->call("echo", {DistantValue(Value(1))}), PortFailure::None);
  // The server goes during a call: the connection dies, once.
  int died = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      ipc::kDistantConnectionDidDieNotification, connection.get(), [&](const foundation::Notification&) { ++died; });
  {
    std::lock_guard guard(root->lock);
    root->released = false;
  }
  std::thread ender([&] {
    std::this_thread::sleep_for(100ms);
    service.reset();
  });
  EXPECT_EQ(proxy->call("block", {}), PortFailure::InvalidReceivePort);
  ender.join();
  EXPECT_TRUE(testsupport::waitUntil([&] { return died == 1; }, 10s));
  EXPECT_FALSE(connection->isValid());
  EXPECT_FALSE(proxy->connectionForProxy());
  EXPECT_EQ(proxy->send("echo", {}), PortFailure::InvalidSendPort);
  EXPECT_EQ(proxy->call("echo", {}), PortFailure::InvalidSendPort);
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(died, 1);
  // No one serves the name now.
  EXPECT_FALSE(ipc::DistantConnection::connectionWithRegisteredName(kName));
}

}  // namespace

// Service connections: a real service process started on demand, replies,
// messages both ways, the end of a connection in each way it can end, peers
// of another user, and frames that are bad or too large.
#include "ipc/connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

using foundation::Value;
using ipc::Arguments;

namespace {

// Serves both as the service name to connect to and as the name given to signalProcessRunning
// along with a pid.
const char* kEcho = "com.qx.test.Echo";

// What the handlers of a connection saw, waited for from the test thread.
struct Events {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> seen;
  std::vector<Arguments> replies;
  // Both vectors grow under one lock, so `seen[i]` and `replies[i]` belong to the same event;
  // argumentsOf depends on that.
  void add(std::string event, Arguments arguments = {}) {
    std::lock_guard guard(lock);
    seen.push_back(std::move(event));
    replies.push_back(std::move(arguments));
    changed.notify_all();
  }
  // Searches the whole history, so an event that came before the call counts too. For the same
  // reason, waiting twice for one name doesn't wait for a second occurrence. False means the
  // timeout passed.
  bool waitFor(const std::string& event, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, timeout, [&] { return std::find(seen.begin(), seen.end(), event) != seen.end(); });
  }
  // Answers for the first event of that name. An empty result can mean either no such event or one
  // without arguments.
  Arguments argumentsOf(const std::string& event) {
    std::lock_guard guard(lock);
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == event) return replies[i];
    return {};
  }
};

// Handlers keep their record alive: a connection may end after the test.
using EventsRef = std::shared_ptr<Events>;

class Recorder final : public ipc::ExportedObject {
 public:
  explicit Recorder(EventsRef events) : events_(std::move(events)) {}
  // The event is recorded before the reply goes out, and the reply returns the arguments
  // unchanged. `reply` may be empty, so it is tested before the call.
  void receive(const std::string& selector, const Arguments& arguments, std::function<void(Arguments)> reply) override {
    events_->add("received " + selector, arguments);
    if (reply) reply(arguments);
  }

 private:
  EventsRef events_;
};

// Leaves the connection unresumed: the handlers are in place first, and each test decides when to
// call resume(). The lambdas hold the record by shared pointer, not by reference to a test's
// local.
std::shared_ptr<ipc::Connection> watched(const std::string& name, const EventsRef& events) {
  auto connection = ipc::Connection::connectionWithServiceName(name);
  connection->setExportedObject(std::make_shared<Recorder>(events));
  connection->setInvalidationHandler([events] { events->add("invalidated"); });
  connection->setInterruptionHandler([events] { events->add("interrupted"); });
  return connection;
}

// Builds events such as "echo error 4099", so a test can wait for the call and the code together.
ipc::Connection::ErrorHandler errorTo(const EventsRef& events, const std::string& what) {
  return [events, what](const foundation::Error& e) { events->add(what + " error " + std::to_string(e.code())); };
}

// A raw client socket to the service's path.
int rawConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer ends the connection within the timeout.
bool closedByPeer(int fd) {
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[256];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  return n == 0;
}

class IPCConnection : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the started services are
  // signalled while the temporary home and the services path are still in place.
  ~IPCConnection() override {
    for (pid_t pid : started) testsupport::signalProcessRunning(pid, kEcho);
  }
  // Tests get the pid through here so that the destructor can signal the process. A pid may be
  // listed twice when two connections share a service.
  pid_t servicePid(const std::shared_ptr<ipc::Connection>& connection) {
    pid_t pid = connection->peerProcessIdentifier();
    started.push_back(pid);
    return pid;
  }
  testsupport::TempHome home;
  testsupport::ScopedEnv services{"QX_IPC_SERVICES_PATH", QX_IPC_TEST_SERVICES};
  std::vector<pid_t> started;
};

TEST_F(IPCConnection, StartsTheServiceOnceAndCarriesRepliesAndMessages) {
  EventsRef a = std::make_shared<Events>(), b = std::make_shared<Events>();
  auto first = watched(kEcho, a);
  auto second = watched(kEcho, b);
  // The two resumes run on separate threads, so both connections may ask for the service at the
  // same moment; the equal pids below show that they still share one process.
  std::thread other([&] { second->resume(); });
  first->resume();
  other.join();
  ASSERT_GT(servicePid(first), 0);
  EXPECT_EQ(servicePid(second), first->peerProcessIdentifier());  // one instance serves both

  foundation::Data bytes{0, 1, 2, 255};
  // One argument for each case that could get lost on the way: an absent argument, bytes
  // containing 0 and 255, a fractional date, and 2^63, which is one more than a signed 64-bit
  // integer can hold.
  Arguments sent{Value("text"),
                 std::nullopt,
                 Value(bytes),
                 Value(foundation::Date(1000.5)),
                 Value(true),
                 Value(std::uint64_t{1} << 63),
                 Value(foundation::Dictionary{{"State", 2}})};
  first->send(
      "echo", sent, [a](const Arguments& reply) { a->add("reply", reply); }, errorTo(a, "echo"));
  ASSERT_TRUE(a->waitFor("reply"));
  EXPECT_EQ(a->argumentsOf("reply"), sent);
  // A message back to the client reaches its exported object.
  first->send("tell", {Value(7)}, nullptr, errorTo(a, "tell"));
  ASSERT_TRUE(a->waitFor("received told"));
  EXPECT_EQ(a->argumentsOf("received told"), (Arguments{Value(7)}));
  first->invalidate();
  ASSERT_TRUE(a->waitFor("invalidated"));
  EXPECT_FALSE(first->isValid());
  // After the end a message only gets its error handler.
  first->send(
      "echo", {}, [a](const Arguments&) { a->add("late reply"); }, errorTo(a, "late"));
  // Waiting for the error first means the late call has been settled before the check that it got
  // no reply.
  ASSERT_TRUE(a->waitFor("late error 4099"));
  // `seen` is read directly from here on, so the lock is taken by hand. Calling waitFor or
  // argumentsOf while it is held would lock the same non-recursive mutex twice.
  std::lock_guard guard(a->lock);
  // Ending the connection from this side must show up as an invalidation only, never as an
  // interruption.
  EXPECT_EQ(std::count(a->seen.begin(), a->seen.end(), "interrupted"), 0);
  EXPECT_EQ(std::count(a->seen.begin(), a->seen.end(), "late reply"), 0);
}

TEST_F(IPCConnection, AServiceEndingWithACallOutstandingInterrupts) {
  EventsRef events = std::make_shared<Events>();
  auto connection = watched(kEcho, events);
  connection->resume();
  pid_t pid = servicePid(connection);
  ASSERT_GT(pid, 0);
  // This call has to be still unanswered when the process is signalled; the expected "hang error
  // 4097" is its outcome.
  connection->send(
      "hang", {}, [events](const Arguments&) { events->add("reply"); }, errorTo(events, "hang"));
  ASSERT_TRUE(testsupport::signalProcessRunning(pid, kEcho));
  ASSERT_TRUE(events->waitFor("invalidated"));
  std::lock_guard guard(events->lock);
  // Compares the full list, so the order matters: the pending call fails first, then the
  // interruption, then the invalidation. A stray reply would fail it as well. Since "invalidated"
  // comes last, waiting for it alone is enough.
  EXPECT_EQ(events->seen, (std::vector<std::string>{"hang error 4097", "interrupted", "invalidated"}));
}

TEST_F(IPCConnection, NoProgramAndNoOneServingInvalidates) {
  testsupport::TempDir empty;
  // Replaces the fixture's services path with an empty directory for this test.
  testsupport::ScopedEnv none("QX_IPC_SERVICES_PATH", empty.path());
  EventsRef events = std::make_shared<Events>();
  auto connection = watched(kEcho, events);
  connection->resume();
  connection->send(
      "echo", {}, [events](const Arguments&) { events->add("reply"); }, errorTo(events, "echo"));
  // The code is 4099 here, as for a send after invalidate(), whereas a service that ends during a
  // call gives 4097.
  ASSERT_TRUE(events->waitFor("echo error 4099"));
  ASSERT_TRUE(events->waitFor("invalidated"));
  EXPECT_FALSE(connection->isValid());
}

TEST_F(IPCConnection, PeersOfAnotherUserAreRefusedAtBothEnds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch a child to another user";
  const std::string name = "com.qx.test.Refusing";
  // Worked out before any fork, so parent and child use the same path even though the child runs
  // as another user.
  std::string path = *ipc::serviceSocketPath(name);
  // The listening side turns a client of another user away.
  {
    EventsRef events = std::make_shared<Events>();
    auto listener = ipc::Listener::listen(name, [&](std::shared_ptr<ipc::Connection> c) {
      c->setExportedObject(std::make_shared<Recorder>(events));
      c->resume();
    });
    ASSERT_TRUE(listener);
    // The child exits with 0 only if it could connect and then saw the connection end, so a
    // refusal at connect would fail the test. The turning away has to happen after the accept.
    pid_t child = testsupport::forkAsNobody([&] {
      int fd = rawConnect(path);
      return fd >= 0 && closedByPeer(fd) ? 0 : 1;
    });
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(listener->refusedPeers(), 1);
  }
  // The connecting side refuses a service of another user.
  ::unlink(path.c_str());
  // The child writes one byte once its socket is listening, and the read below holds the parent
  // until then. Without it, resume() could run before anything is bound to the path.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = testsupport::forkAsNobody([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return 2;
    (void)::write(ready[1], "r", 1);
    int client = ::accept(fd, nullptr, nullptr);
    // Exit code 0 needs both an accepted client and its hanging up, which shows that the parent
    // reached this socket and then dropped it.
    return client >= 0 && closedByPeer(client) ? 0 : 1;
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EventsRef events = std::make_shared<Events>();
  auto connection = watched(name, events);
  connection->resume();
  ASSERT_TRUE(events->waitFor("invalidated"));
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(IPCConnection, BadAndOversizedFramesEndTheConnection) {
  // Set before the listener is made, so that the limit is in force for its connections. The
  // encodeFrame call at the end of the test takes the same 4096 through maxFrameSize().
  testsupport::ScopedEnv limit("QX_IPC_MAX_FRAME_BYTES", "4096");
  const std::string name = "com.qx.test.Frames";
  EventsRef events = std::make_shared<Events>();
  // Keeps a reference to each accepted connection for the length of the test. The accept handler
  // captures these locals by reference, so they are declared before the listener and outlive it.
  std::vector<std::shared_ptr<ipc::Connection>> accepted;
  std::mutex acceptedLock;
  auto listener = ipc::Listener::listen(name, [&](std::shared_ptr<ipc::Connection> c) {
    c->setExportedObject(std::make_shared<Recorder>(events));
    c->setInvalidationHandler([events] { events->add("server invalidated"); });
    c->resume();
    std::lock_guard guard(acceptedLock);
    accepted.push_back(c);
  });
  ASSERT_TRUE(listener);
  std::string path = *ipc::serviceSocketPath(name);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string good = [] {
    auto frame = ipc::encodeFrame({ipc::FrameKind::Message, 0, "ok", {Value(1)}}, 4096);
    return std::string(frame->begin(), frame->end());
  }();
  // The explicit lengths 14 and 4 keep the zero bytes, at which a plain C string would end. The
  // first case is a whole frame: its prefix says 10 and ten bytes follow, so only the decoding can
  // fail. The second announces 0x1001 = 4097 bytes, one over the limit, and is refused without any
  // body.
  const Case cases[] = {
      {"not a property list", std::string("\0\0\0\x0agarbage!!!", 14)},
      {"over the limit", std::string("\0\0\x10\x01", 4)},
      {"a dictionary without a kind",
       [] {
         auto plist = foundation::writePropertyList(Value(foundation::Dictionary{{"id", 1}}),
                                                    foundation::PropertyListFormat::Binary);
         std::string body(plist->begin(), plist->end());
         // A single length byte is enough because this one-entry dictionary encodes to far fewer
         // than 256 bytes.
         std::string prefix{0, 0, 0, static_cast<char>(body.size())};
         return prefix + body;
       }()},
  };
  int ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = rawConnect(path);
    ASSERT_GE(fd, 0);
    // A good frame first is applied; the bad one after it ends the connection.
    std::string stream = good + c.bytes;
    // Both frames go out in one send, so the receiver may get them in a single read and must still
    // apply the good one before refusing the bad one.
    ASSERT_EQ(::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));
    EXPECT_TRUE(closedByPeer(fd));
    ::close(fd);
    ++ended;
    // All cases share one record, so the wait is for the running total: 1, then 2, then 3.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          std::lock_guard guard(events->lock);
          return std::count(events->seen.begin(), events->seen.end(), "server invalidated") == ended;
        },
        std::chrono::seconds(5)));
  }
  std::lock_guard guard(events->lock);
  // One good frame for each of the three cases; the bad ones must not reach the exported object.
  EXPECT_EQ(std::count(events->seen.begin(), events->seen.end(), "received ok"), 3);
  // A frame that cannot be sent is refused on the sending side.
  auto frame =
      ipc::encodeFrame({ipc::FrameKind::Message, 0, "big", {Value(foundation::Data(8192, 1))}}, ipc::maxFrameSize());
  EXPECT_FALSE(frame);
}

TEST(IPCFrame, ReadsFramesInAnyPieces) {
  std::string stream;
  for (int i = 0; i < 3; ++i) {
    auto frame = ipc::encodeFrame(
        {ipc::FrameKind::Call, static_cast<std::uint64_t>(i + 1), "sel", {std::nullopt, Value(i)}}, 1 << 20);
    stream.append(frame->begin(), frame->end());
  }
  ipc::FrameReader reader(1 << 20);
  std::vector<ipc::Frame> frames;
  // One byte per feed puts a break at every possible position, inside the prefix as well as inside
  // the body. next() has to answer none until a frame's last byte is in.
  for (char byte : stream) {
    reader.feed(reinterpret_cast<const std::uint8_t*>(&byte), 1);
    while (auto frame = reader.next()) frames.push_back(*frame);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].id, 3u);
  // The absent first argument keeps its slot, so the 2 of the third frame is still at index 1.
  EXPECT_EQ(frames[2].arguments, (Arguments{std::nullopt, Value(2)}));
  EXPECT_FALSE(reader.failed());
}

}  // namespace

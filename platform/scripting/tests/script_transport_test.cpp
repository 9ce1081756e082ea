// The scripting socket with real clients: requests answered on the main run
// loop while a suspended one waits, a client that gives up drops its reply,
// stopping answers the waiting, bad requests get an error and change
// nothing, and a process of another user is refused.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/message_listener.h"
#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "script_model.h"
#include "scripting/script_client.h"
#include "scripting/script_server.h"
#include "testsupport/testsupport.h"

using namespace scripting;
using foundation::Dictionary;
using foundation::Value;
using script_model::Book;
using script_model::Shelf;

namespace {

// Runs a real script server on the test's main run loop and talks to it from client threads, raw
// sockets and a forked process. Clients block while they wait, so the test thread must keep
// running the loop for the server to make progress; runMainLoopUntil does that in each exchange.
// The fixture counts the requests that began and ended, and the book's held commands let a test
// decide when a suspended request finishes.
constexpr const char* kIdentifier = "com.qx.test.shelf";

std::int64_t code(const char* c) { return static_cast<std::int64_t>(foundation::fourCharCode(c)); }

// Runs the loop in slices of at most about 10 ms and tests the condition between them, so a change
// made on another thread is noticed even when no event wakes the loop. Returns false once the
// timeout has passed.
bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.01));
  }
  return true;
}

// One client request on a thread of its own, while the test runs the main loop.
class Exchange {
 public:
  Exchange(ScriptRequest request, std::chrono::milliseconds replyLimit = std::chrono::seconds(10)) {
    // Started in the constructor body, when the members it writes are already initialized. The
    // request is captured by value because the caller's argument may be gone before the thread
    // reads it.
    thread_ = std::thread([this, request, replyLimit] {
      ScriptClient client({.bundleIdentifier = kIdentifier, .replyTimeLimit = replyLimit, .launchWhenNeeded = false});
      reply = client.send(request, &error);
      // Set last: the atomic store makes reply and error visible to the test thread once it sees
      // done as true. Don't read either of them before that.
      done = true;
    });
  }
  // Joins without running the main loop, so after an early test exit it may block until the client
  // gives up. Call finish in the normal path.
  ~Exchange() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins even if the loop timed out, and then returns false.
  bool finish() {
    bool ok = runMainLoopUntil([this] { return done.load(); });
    if (thread_.joinable()) thread_.join();
    return ok;
  }
  std::optional<ScriptReply> reply;
  foundation::Error error;
  std::atomic<bool> done{false};

 private:
  std::thread thread_;
};

class ScriptTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelf->books = {std::make_shared<Book>("B1", "Moby Dick")};
    server = ScriptServer::create(script_model::definition(), [this] { return shelf; });
    // Installed before the server starts, so no request can go uncounted.
    server->setActivityHandlers([this] { ++began; }, [this] { ++ended; });
    foundation::Error error;
    ASSERT_TRUE(server->start(kIdentifier, &error)) << error.description();
  }
  void TearDown() override { server->stop(); }

  static Value book(const char* id) { return Value(Dictionary{{"want", code("Book")}, {"form", code("ID  ")}, {"seld", id}}); }
  // Asks for the property with code Btit, the title, taken from the book specifier nested under
  // "from".
  static ScriptRequest getTitle(const char* id) {
    return {kCoreEventClass, kGetDataEventID, std::nullopt,
            Dictionary{{"----", Dictionary{{"want", code("prop")}, {"form", code("prop")}, {"seld", code("Btit")}, {"from", book(id)}}}}};
  }
  static ScriptRequest hold() {
    return {foundation::fourCharCode("QXts"), foundation::fourCharCode("hold"), book("B1"), {}};
  }
  // Sends raw bytes and reads the framed reply, if any.
  std::optional<ScriptReply> sendRaw(const std::string& bytes) {
    std::optional<ScriptReply> reply;
    std::atomic<bool> done{false};
    // Capturing locals by reference works because the thread is joined before this function
    // returns.
    std::thread t([&] {
      int fd = desktop::connectToListener(server->socketPath(), std::chrono::seconds(5));
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      std::uint8_t header[4];
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      if (desktop::receiveBytes(fd, header, 4, deadline)) {
        // The length is four bytes, most significant first: 00 00 01 02 announces a body of 258
        // bytes.
        foundation::Data body((std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                              (std::uint32_t(header[2]) << 8) | header[3]);
        if (desktop::receiveBytes(fd, body.data(), body.size(), deadline)) reply = readReply(body);
      }
      ::close(fd);
      done = true;
    });
    // An EXPECT rather than an ASSERT, because leaving before the join would destroy a joinable
    // thread and terminate the program.
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    t.join();
    return reply;
  }

  // Declared first so that it is set up before the server member and destroyed after it.
  testsupport::TempHome home;
  std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
  std::shared_ptr<ScriptServer> server;
  int began = 0, ended = 0;
};

TEST_F(ScriptTransportTest, ARequestIsAnsweredWhileASuspendedOneWaits) {
  EXPECT_EQ(server->socketPath(), home.runtimeDir() + "/qx-script/com.qx.test.shelf.sock");
  // One instance serves the identifier.
  auto second = ScriptServer::create(script_model::definition(), [this] { return shelf; });
  EXPECT_FALSE(second->start(kIdentifier));

  Exchange waiting(hold());
  // Waits until the hold has reached the book; otherwise the title request might be served first
  // and the test would show nothing about overlap.
  ASSERT_TRUE(runMainLoopUntil([&] { return shelf->books[0]->held.size() == 1; }));
  Exchange title(getTitle("B1"));
  ASSERT_TRUE(title.finish());
  ASSERT_TRUE(title.reply) << title.error.description();
  EXPECT_EQ(title.reply->result, Value("Moby Dick"));
  EXPECT_FALSE(waiting.done);
  // Both requests have begun, but only the title one has ended; the hold ends after it is resumed
  // below.
  EXPECT_EQ(began, 2);
  EXPECT_EQ(ended, 1);

  shelf->books[0]->held[0]->resumeExecutionWithResult(Value("done"));
  ASSERT_TRUE(waiting.finish());
  ASSERT_TRUE(waiting.reply);
  EXPECT_EQ(waiting.reply->result, Value("done"));
  EXPECT_EQ(ended, 2);
}

TEST_F(ScriptTransportTest, AClientThatGivesUpDropsItsReplyAndStoppingAnswersTheOthers) {
  // Nobody resumes the hold within 200 ms, so the client's own limit ends the exchange.
  Exchange impatient(hold(), std::chrono::milliseconds(200));
  ASSERT_TRUE(impatient.finish());
  EXPECT_EQ(impatient.error.code(), kScriptTimedOutError);
  // The server saw it go: the request no longer counts, though the command waits on.
  ASSERT_TRUE(runMainLoopUntil([&] { return ended == 1; }));
  EXPECT_EQ(server->pendingCommandCount(), 1u);
  shelf->books[0]->held[0]->resumeExecutionWithResult(Value("nobody hears this"));
  // Resuming clears the pending command, but ended stays at 1: the request already ended when its
  // client left and must not be counted twice.
  EXPECT_EQ(server->pendingCommandCount(), 0u);
  EXPECT_EQ(ended, 1);

  Exchange patient(hold());
  // The count was back to 0, so 1 here means that the patient client's hold has arrived.
  ASSERT_TRUE(runMainLoopUntil([&] { return server->pendingCommandCount() == 1; }));
  // TearDown calls stop again after this, so stopping must remain repeatable.
  server->stop();
  ASSERT_TRUE(patient.finish());
  ASSERT_TRUE(patient.reply);
  EXPECT_EQ(patient.reply->errorNumber, kScriptApplicationGoneError);
  EXPECT_FALSE(testsupport::fileExists(home.runtimeDir() + "/qx-script/com.qx.test.shelf.sock"));
}

TEST_F(ScriptTransportTest, OversizedAndMalformedRequestsGetAnErrorAndChangeNothing) {
  // Prefixes the body with its length, most significant byte first: "hello" is sent as 00 00 00 05
  // and then its five bytes.
  auto framed = [](const std::string& body) {
    auto n = static_cast<std::uint32_t>(body.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A valid hold for B1 apart from its size: the padding alone equals the limit, so the whole
  // request exceeds it. Had it been performed, the book's held list would show it.
  foundation::Data hugeHold = *writeRequest({foundation::fourCharCode("QXts"), foundation::fourCharCode("hold"), book("B1"),
                                             Dictionary{{"pad ", std::string(kMaxScriptRequestSize, 'x')}}});
  auto xml = foundation::writePropertyList(Value(Dictionary{{"class", code("core")}, {"id", code("getd")}}),
                                           foundation::PropertyListFormat::XML);
  // A well-formed property list that names no command, so it is expected to fail as not handled,
  // not as malformed.
  foundation::Data noCommand = *writeRequest({});
  const Case cases[] = {
      {"oversized", framed(std::string(hugeHold.begin(), hugeHold.end()))},
      {"no property list", framed("hello")},
      {"an XML property list", framed(std::string(xml->begin(), xml->end()))},
      {"no command", framed(std::string(noCommand.begin(), noCommand.end()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = sendRaw(c.bytes);
    ASSERT_TRUE(reply);
    // Converting to std::string compares the text; two const char pointers would compare
    // addresses.
    EXPECT_EQ(reply->errorNumber, c.what == std::string("no command") ? kScriptEventNotHandledError
                                                                       : kScriptMalformedRequestError)
        << reply->errorMessage;
  }
  EXPECT_TRUE(shelf->books[0]->held.empty());
  // The server must still serve an ordinary request after all the bad ones.
  Exchange title(getTitle("B1"));
  ASSERT_TRUE(title.finish());
  ASSERT_TRUE(title.reply);
  EXPECT_EQ(title.reply->result, Value("Moby Dick"));
}

TEST_F(ScriptTransportTest, AClientOfAnotherUserIsRefused) {
  // Switching to another user needs root, so the test fails here, with its reason, when run
  // without it.
  ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
  std::string socket = server->socketPath();
  foundation::Data request = *writeRequest(hold());
  pid_t child = testsupport::forkAsNobody([&] {
    int fd = desktop::connectToListener(socket, std::chrono::seconds(5));
    // Exit code 11 sets a failed connection apart from 1, an unexpected answer, and 0, a
    // connection closed without one.
    if (fd < 0) return 11;
    desktop::sendMessage(fd, request.data(), request.size());
    char answer;
    return ::read(fd, &answer, 1) > 0 ? 1 : 0;  // 0: closed without a reply
  });
  int status = -1;
  // WNOHANG keeps the main loop running while the child waits. A blocking waitpid would stop the
  // server from handling the connection the child is waiting on.
  ASSERT_TRUE(runMainLoopUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(server->refusedCount(), 1u);
  EXPECT_TRUE(shelf->books[0]->held.empty());
  // No activity was reported, so the connection was turned away before it counted as a request.
  EXPECT_EQ(began, 0);
}

TEST(ScriptClient, ANotRunningProgramThatMayNotBeLaunchedDoesNotAnswer) {
  testsupport::TempHome home;
  // The new temporary home has no server for this identifier, and launching is off, so send has to
  // fail with the not-answering error.
  ScriptClient client({.bundleIdentifier = "com.qx.test.absent", .launchWhenNeeded = false});
  foundation::Error error;
  EXPECT_FALSE(client.send({kCoreEventClass, kGetDataEventID, std::nullopt, {}}, &error));
  EXPECT_EQ(error.domain(), kScriptErrorDomain);
  EXPECT_EQ(error.code(), kScriptNotAnsweringError);
  // Launching one nobody registered fails the same way.
  ScriptClient launching({.bundleIdentifier = "com.qx.test.absent"});
  EXPECT_FALSE(launching.send({kCoreEventClass, kGetDataEventID, std::nullopt, {}}, &error));
  EXPECT_EQ(error.code(), kScriptNotAnsweringError);
}

}  // namespace

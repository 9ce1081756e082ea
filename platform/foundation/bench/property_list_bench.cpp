// Benchmark of dictionaries and property lists against Python's plistlib: a
// dictionary of 100 000 short strings and integers is built, written as
// binary and as XML and read back from both, here and by plistlib on the same
// data. A plistlib process runs beside us and the two take turns step by
// step, so both meet much the same load on the machine; each side runs a
// step's rounds back to back and keeps its best time. One line per step gives
// both times and how many times faster we are.
//
// Both sides also read what the other wrote and check it is the dictionary
// they built, so the figures compare work that gives the same result.
//
//   property_list_bench [--count N] [--rounds R] [--smoke]
// (--smoke: 1000 keys, one round, for checking that it works.)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/process.h"
#include "foundation/property_list.h"
#include "foundation/property_list_private.h"
#include "testsupport/testsupport.h"

namespace {

using foundation::Data;
using foundation::PropertyListFormat;
using foundation::Value;

constexpr double kGoal = 5.0;
constexpr const char* kSteps[] = {"build", "write-binary", "write-xml", "read-binary", "read-xml"};

// The plistlib side. It reads one command a line from the FIFO "commands"
// in the folder: a step and a number of rounds, answered with the best
// round's seconds on standard output; "check", which reads our files,
// compares them with its dictionary, writes its own files for us and answers
// "checked"; or "quit". It says "ready" first.
constexpr const char* kPeer = R"PY(
import plistlib, sys, time

count, folder = int(sys.argv[1]), sys.argv[2]
state = {}

def build():
    return {"key%d" % i: (i if i % 2 else "value%d" % i) for i in range(count)}

steps = {
    "build": ("d", lambda: build()),
    "write-binary": ("binary", lambda: plistlib.dumps(state["d"], fmt=plistlib.FMT_BINARY, sort_keys=False)),
    "write-xml": ("xml", lambda: plistlib.dumps(state["d"], fmt=plistlib.FMT_XML, sort_keys=False)),
    "read-binary": ("read", lambda: plistlib.loads(state["binary"])),
    "read-xml": ("read", lambda: plistlib.loads(state["xml"])),
}

with open(folder + "/commands") as commands:
    print("ready", flush=True)
    for line in commands:
        command = line.strip()
        if command == "quit":
            break
        if command == "check":
            for name in ("ours.bin", "ours.xml"):
                with open(folder + "/" + name, "rb") as f:
                    theirs = plistlib.load(f)
                if theirs != state["d"] or list(theirs) != list(state["d"]):
                    print("mismatch", name, flush=True)
                    sys.exit(1)
            for name, key in (("peer.bin", "binary"), ("peer.xml", "xml")):
                with open(folder + "/" + name, "wb") as f:
                    f.write(state[key])
            print("checked", flush=True)
            continue
        name, rounds = command.split()
        slot, step = steps[name]
        best = None
        for _ in range(int(rounds)):
            state[slot] = None  # the last round's result goes before the clock starts
            start = time.perf_counter()
            state[slot] = step()
            took = time.perf_counter() - start
            best = took if best is None else min(best, took)
        print(best, flush=True)
)PY";

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "property_list_bench: %s\n", why.c_str());
  std::exit(2);
}

// The plistlib process and the two ends we talk to it through.
class Peer {
 public:
  Peer(const testsupport::TempDir& folder, int count) {
    testsupport::writeFile(folder / "peer.py", kPeer);
    std::string fifo = folder / "commands";
    if (::mkfifo(fifo.c_str(), 0600) != 0) fail("cannot make the command FIFO");
    // Opened for reading too, so the open never waits for the peer.
    int commandFd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    int answerPipe[2];
    if (commandFd < 0 || ::pipe2(answerPipe, O_CLOEXEC) != 0) fail("cannot make the peer's pipes");
    foundation::SpawnOptions options;
    options.standardOutput = answerPipe[1];
    int errorNumber = 0;
    pid_ = foundation::spawnProcess({"python3", folder / "peer.py", std::to_string(count), folder.path()}, options,
                                    &errorNumber);
    ::close(answerPipe[1]);
    if (pid_ < 0) fail(std::string("cannot start python3: ") + std::strerror(errorNumber));
    commands_ = ::fdopen(commandFd, "w");
    answers_ = ::fdopen(answerPipe[0], "r");
    if (!commands_ || !answers_) fail("cannot open the peer's pipes");
    // Started and idle before anything is measured.
    if (answer() != "ready") fail("plistlib did not start");
  }
  ~Peer() {
    std::fputs("quit\n", commands_);
    std::fflush(commands_);
    std::fclose(commands_);
    std::fclose(answers_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  std::string ask(const std::string& command) {
    std::fputs((command + "\n").c_str(), commands_);
    std::fflush(commands_);
    return answer();
  }

  std::string answer() {
    char line[256];
    if (!std::fgets(line, sizeof line, answers_)) fail("plistlib ended without answering");
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  pid_t pid_ = -1;
  FILE* commands_ = nullptr;
  FILE* answers_ = nullptr;
};

// "key<i>" to the odd integers i and the strings "value<i>".
Value buildDictionary(int count) {
  foundation::Dictionary d;
  char key[32] = "key", text[32] = "value";
  for (int i = 0; i < count; ++i) {
    char* keyEnd = std::to_chars(key + 3, key + sizeof key, i).ptr;
    if (i % 2) {
      d.set(std::string(key, keyEnd), i);
    } else {
      char* textEnd = std::to_chars(text + 5, text + sizeof text, i).ptr;
      d.set(std::string(key, keyEnd), std::string(text, textEnd));
    }
  }
  return Value(std::move(d));
}

Data write(const Value& value, PropertyListFormat format) {
  foundation::Error error;
  auto data = foundation::writePropertyList(value, format, &error);
  if (!data) fail("writing failed: " + error.description());
  return std::move(*data);
}

Value read(const Data& data) {
  foundation::Error error;
  auto value = foundation::readPropertyList(data, &error);
  if (!value) fail("reading failed: " + error.description());
  return std::move(*value);
}

void expectSame(const Value& read, const Value& built, const std::string& what) {
  if (!foundation::detail::identicalPropertyLists(read, built, /*ordered=*/true))
    fail(what + " differs from the built dictionary");
}

double seconds(const std::function<void()>& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100000, rounds = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      count = 1000;
      rounds = 1;
    } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      fail(std::string("unknown option ") + argv[i]);
    }
  }
  if (count < 1 || rounds < 1) fail("count and rounds must be positive");

  testsupport::TempDir folder("qx-bench");
  Peer peer(folder, count);
  Value built, fromBinary, fromXML;
  Data binary, xml;
  // Each step's work here; the last round's result is dropped before the
  // clock starts, as the peer does.
  const std::function<void()> work[] = {
      [&] { built = buildDictionary(count); },
      [&] { binary = write(built, PropertyListFormat::Binary); },
      [&] { xml = write(built, PropertyListFormat::XML); },
      [&] { fromBinary = read(binary); },
      [&] { fromXML = read(xml); },
  };
  const std::function<void()> drop[] = {
      [&] { built = Value(); }, [&] { binary = Data(); }, [&] { xml = Data(); },
      [&] { fromBinary = Value(); }, [&] { fromXML = Value(); },
  };
  double ours[5], theirs[5];
  for (int s = 0; s < 5; ++s) {
    ours[s] = 1e30;
    for (int round = 0; round < rounds; ++round) {
      drop[s]();
      ours[s] = std::min(ours[s], seconds(work[s]));
    }
    std::string answer = peer.ask(std::string(kSteps[s]) + " " + std::to_string(rounds));
    char* end = nullptr;
    theirs[s] = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str()) fail("plistlib answered \"" + answer + "\" to " + kSteps[s]);
  }
  expectSame(fromBinary, built, "the binary form read back");
  expectSame(fromXML, built, "the XML form read back");

  testsupport::writeFile(folder / "ours.bin", std::string(binary.begin(), binary.end()));
  testsupport::writeFile(folder / "ours.xml", std::string(xml.begin(), xml.end()));
  if (peer.ask("check") != "checked") fail("plistlib read our files as something else");
  for (const char* name : {"peer.bin", "peer.xml"}) {
    auto data = testsupport::readFile(folder / name);
    expectSame(read(Data(data.begin(), data.end())), built, std::string("plistlib's ") + name);
  }

  for (int s = 0; s < 5; ++s)
    std::printf("plistlib %s (%d keys): %.2f ms vs %.2f ms = %.1fx (goal >= %g)\n", kSteps[s], count, ours[s] * 1e3,
                theirs[s] * 1e3, theirs[s] / ours[s], kGoal);
  return 0;
}

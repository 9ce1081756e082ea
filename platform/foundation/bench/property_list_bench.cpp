// Benchmark of dictionaries and property lists against Python's plistlib: a
// dictionary of 100 000 short strings and integers is built, written as
// binary and as XML and read back from both, here and by plistlib in the same
// run, on the same data. Each step is timed as the best of several rounds;
// one line per step gives both times and how many times faster we are.
//
// Both sides also read what the other wrote and check it is the dictionary
// they built, so the figures compare work that gives the same result.
//
//   property_list_bench [--count N] [--rounds R] [--smoke]
// (--smoke: 1000 keys, one round, for checking that it works.)
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "foundation/property_list.h"
#include "foundation/property_list_private.h"
#include "testsupport/testsupport.h"

namespace {

using foundation::Data;
using foundation::PropertyListFormat;
using foundation::Value;

constexpr double kGoal = 5.0;

// The same steps with plistlib; prints "<step> <seconds>" lines, then checks
// our files against its own dictionary and writes its files for us.
constexpr const char* kPeer = R"PY(
import plistlib, sys, time

count, rounds, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

def best(step):
    times = []
    result = None
    for _ in range(rounds):
        result = None  # the last round's result goes before the clock starts
        start = time.perf_counter()
        result = step()
        times.append(time.perf_counter() - start)
    return min(times), result

build_time, d = best(lambda: {"key%d" % i: (i if i % 2 else "value%d" % i) for i in range(count)})
binary_time, binary = best(lambda: plistlib.dumps(d, fmt=plistlib.FMT_BINARY, sort_keys=False))
xml_time, xml = best(lambda: plistlib.dumps(d, fmt=plistlib.FMT_XML, sort_keys=False))
read_binary_time, _ = best(lambda: plistlib.loads(binary))
read_xml_time, _ = best(lambda: plistlib.loads(xml))
print("build", build_time)
print("write-binary", binary_time)
print("write-xml", xml_time)
print("read-binary", read_binary_time)
print("read-xml", read_xml_time)

for name in ("ours.bin", "ours.xml"):
    with open(folder + "/" + name, "rb") as f:
        theirs = plistlib.load(f)
    if theirs != d or list(theirs) != list(d):
        print("mismatch", name)
        sys.exit(1)
for name, data in (("peer.bin", binary), ("peer.xml", xml)):
    with open(folder + "/" + name, "wb") as f:
        f.write(data)
print("checked")
)PY";

// The best time of the step; `reset` drops the last round's result first,
// off the clock.
double secondsOf(const std::function<void()>& step, const std::function<void()>& reset, int rounds) {
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    reset();
    auto start = std::chrono::steady_clock::now();
    step();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "property_list_bench: %s\n", why.c_str());
  std::exit(2);
}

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
  if (!foundation::detail::identicalPropertyLists(read, built, /*ordered=*/true)) fail(what + " differs from the built dictionary");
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

  Value built;
  Data binary, xml;
  Value fromBinary, fromXML;
  std::map<std::string, double> ours;
  ours["build"] = secondsOf([&] { built = buildDictionary(count); }, [&] { built = Value(); }, rounds);
  ours["write-binary"] =
      secondsOf([&] { binary = write(built, PropertyListFormat::Binary); }, [&] { binary = Data(); }, rounds);
  ours["write-xml"] = secondsOf([&] { xml = write(built, PropertyListFormat::XML); }, [&] { xml = Data(); }, rounds);
  ours["read-binary"] = secondsOf([&] { fromBinary = read(binary); }, [&] { fromBinary = Value(); }, rounds);
  ours["read-xml"] = secondsOf([&] { fromXML = read(xml); }, [&] { fromXML = Value(); }, rounds);
  expectSame(fromBinary, built, "the binary form read back");
  expectSame(fromXML, built, "the XML form read back");

  testsupport::TempDir folder("qx-bench");
  testsupport::writeFile(folder / "peer.py", kPeer);
  testsupport::writeFile(folder / "ours.bin", std::string(binary.begin(), binary.end()));
  testsupport::writeFile(folder / "ours.xml", std::string(xml.begin(), xml.end()));
  auto peer = testsupport::run({"python3", folder / "peer.py", std::to_string(count), std::to_string(rounds),
                                folder.path()},
                               {}, std::chrono::minutes(10));
  if (peer.exitCode != 0 || peer.output.find("checked") == std::string::npos)
    fail("plistlib did not finish (exit " + std::to_string(peer.exitCode) + "):\n" + peer.output);
  std::map<std::string, double> theirs;
  std::istringstream lines(peer.output);
  std::string step;
  double seconds;
  while (lines >> step >> seconds) theirs[step] = seconds;
  for (const char* name : {"peer.bin", "peer.xml"}) {
    auto data = testsupport::readFile(folder / name);
    expectSame(read(Data(data.begin(), data.end())), built, std::string("plistlib's ") + name);
  }

  for (const char* name : {"build", "write-binary", "write-xml", "read-binary", "read-xml"}) {
    if (!theirs.count(name)) fail(std::string("plistlib gave no time for ") + name);
    double ratio = theirs[name] / ours[name];
    std::printf("plistlib %s (%d keys): %.2f ms vs %.2f ms = %.1fx (goal >= %g)\n", name, count, ours[name] * 1e3,
                theirs[name] * 1e3, ratio, kGoal);
  }
  return 0;
}

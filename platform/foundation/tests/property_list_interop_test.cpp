// Our property lists against two independent implementations: Python's
// plistlib and libplist's plistutil. Files we write must read back the same
// in both; files they write must read the same in ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "foundation/property_list.h"
#include "foundation/property_list_private.h"
#include "temp_folder.h"

using namespace foundation;
using foundation::detail::identicalPropertyLists;

namespace {

// The same value is built by the Python script below; keep the two in step.
Value sharedSample() {
  // The cast wraps at 256, so 1024 bytes run through all byte values four times, like "i % 256" in
  // the script.
  Data bytes(1024);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  // In a binary property list a count of 15 or more no longer fits into the marker byte and
  // follows as a separate integer. The 20 keys here and the 17 items below both take that route.
  Dictionary many;
  for (int i = 0; i < 20; ++i) many.set("key " + std::to_string(i), i * i);
  Array counting;
  // Multiples of 3 become strings and the rest integers: "0", 1, 2, "3", 4 and so on.
  for (int i = 0; i < 17; ++i) counting.push_back(i % 3 == 0 ? Value(std::to_string(i)) : Value(i));
  // The keys stand in the order of the script, since both comparisons check order. The integers
  // lie on either side of the 1, 2 and 4 byte widths (255 and 256, 65535 and 65536, 4294967295 and
  // 4294967296), and the last two exceed a signed 64-bit integer. In "unicode" the literal is
  // split before "e", which would otherwise be read as one more digit of \x9F. Date(0) is the
  // start of 2001, and -2208988800 in Unix time is the start of 1900.
  return Value(Dictionary{
      {"ascii", "plain text"},
      {"unicode", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80"},
      {"markup", "a & b < c > d"},
      {"empty string", ""},
      {"integers", Array{0, 1, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL, 1LL << 40,
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), -1,
                         -255, -70000, 1ULL << 63, std::numeric_limits<std::uint64_t>::max()}},
      {"reals", Array{0.1, -2.5e-300, 1e300, 3.0, -0.5, 1.0 / 3, HUGE_VAL, -HUGE_VAL}},
      {"booleans", Array{true, false}},
      {"dates", Array{Date::fromUnixTime(1682944245), Date::fromUnixTime(-2208988800), Date(0)}},
      {"data", bytes},
      {"empty data", Data{}},
      {"nested", Dictionary{{"list", Array{1, "two", Array{3.5, Dictionary{{"deep", Data{0, 1}}}}, Array{}}},
                            {"empty", Dictionary{}}}},
      {"many keys", many},
      {"long list", counting},
  });
}

// With "write" the script dumps its sample in both formats; with "check" it loads each path,
// prints the first difference found in it and exits with 1 if there was one. It compares types
// before values, because in Python True == 1 and 3 == 3.0 would hide a changed type. Dictionaries
// must agree in key order too, hence sort_keys=False when writing. The raw literal passes the
// backslashes on to Python unchanged.
constexpr const char* kOracle = R"PY(
import datetime, math, plistlib, sys

def sample():
    many = {"key %d" % i: i * i for i in range(20)}
    counting = [str(i) if i % 3 == 0 else i for i in range(17)]
    return {
        "ascii": "plain text",
        "unicode": "Gr\u00fc\u00dfe \u2013 \u65e5\u672c\u8a9e \U0001F600",
        "markup": "a & b < c > d",
        "empty string": "",
        "integers": [0, 1, 255, 256, 65535, 65536, 4294967295, 4294967296, 1 << 40,
                     2**63 - 1, -2**63, -1, -255, -70000, 2**63, 2**64 - 1],
        "reals": [0.1, -2.5e-300, 1e300, 3.0, -0.5, 1.0 / 3, math.inf, -math.inf],
        "booleans": [True, False],
        "dates": [datetime.datetime(2023, 5, 1, 12, 30, 45), datetime.datetime(1900, 1, 1),
                  datetime.datetime(2001, 1, 1)],
        "data": bytes(i % 256 for i in range(1024)),
        "empty data": b"",
        "nested": {"list": [1, "two", [3.5, {"deep": b"\x00\x01"}], []], "empty": {}},
        "many keys": many,
        "long list": counting,
    }

def same(a, b, where="root"):
    if type(a) is not type(b):
        return "%s: %s is not %s" % (where, type(a).__name__, type(b).__name__)
    if isinstance(a, dict):
        if list(a.keys()) != list(b.keys()):
            return "%s: keys %r differ from %r" % (where, list(a.keys()), list(b.keys()))
        for k in a:
            r = same(a[k], b[k], where + "." + k)
            if r: return r
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return "%s: %d items, not %d" % (where, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            r = same(x, y, "%s[%d]" % (where, i))
            if r: return r
        return None
    if isinstance(a, float) and math.isnan(a) and math.isnan(b):
        return None
    return None if a == b else "%s: %r != %r" % (where, a, b)

if sys.argv[1] == "write":
    folder = sys.argv[2]
    for name, fmt in (("py.xml", plistlib.FMT_XML), ("py.bin", plistlib.FMT_BINARY)):
        with open(folder + "/" + name, "wb") as f:
            plistlib.dump(sample(), f, fmt=fmt, sort_keys=False)
elif sys.argv[1] == "check":
    failed = False
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            problem = same(plistlib.load(f), sample())
        if problem:
            print(path + ": " + problem)
            failed = True
    sys.exit(1 if failed else 0)
)PY";

// Puts the script into a temporary folder and runs both tools from there. The plistutil and
// reading helpers take bare file names and add the folder themselves, while python() passes its
// arguments on as they are, so those need full paths.
class PropertyListInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both oracles are in scripts/packages.txt: missing, they are a set-up fault.
    ASSERT_EQ(std::system("command -v python3 >/dev/null 2>&1"), 0) << "python3 is not installed";
    ASSERT_EQ(std::system("command -v plistutil >/dev/null 2>&1"), 0) << "plistutil is not installed";
    ASSERT_FALSE(folder_.path().empty());
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before a test starts Python.
    std::ofstream(folder_ / "oracle.py") << kOracle;
  }

  // Runs a command (our own fixed paths only); returns its output on failure.
  ::testing::AssertionResult run(const std::string& command) {
    // Each command overwrites the log, so it is read right after a failure, before another command
    // runs.
    std::string log = folder_ / "command.log";
    // The text goes through a shell, which does the redirection. Nothing is quoted, so commands
    // and paths must not contain spaces or shell characters.
    int status = std::system((command + " >" + log + " 2>&1").c_str());
    if (status == 0) return ::testing::AssertionSuccess();
    std::ifstream in(log);
    std::stringstream output;
    output << in.rdbuf();
    // The number is the raw wait status, not the exit code: on Linux, an exit with 1 shows as 256.
    return ::testing::AssertionFailure() << command << " failed (" << status << "):\n" << output.str();
  }

  std::string python(const std::string& arguments) { return "python3 " + (folder_ / "oracle.py") + " " + arguments; }
  // Only the output format is named, "bin" or "xml"; plistutil is left to recognise the format of
  // the input.
  std::string plistutil(const std::string& in, const std::string& out, const char* format) {
    return "plistutil -i " + (folder_ / in) + " -o " + (folder_ / out) + " -f " + format;
  }

  void expectReadsAsSample(const std::string& name, PropertyListFormat expectedFormat) {
    Error error;
    PropertyListFormat format{};
    auto value = readPropertyListFile(folder_ / name, &error, &format);
    // A failed assertion leaves only this helper, so the test goes on to its next file.
    ASSERT_TRUE(value) << name << ": " << error.description();
    // Makes sure the tool really wrote the other format; equal values alone would not show that.
    EXPECT_EQ(format, expectedFormat) << name;
    // Compared with ordered set, so keys in a different order count as a difference, as in the
    // script.
    EXPECT_TRUE(identicalPropertyLists(*value, sharedSample(), /*ordered=*/true)) << name << ":\n"
                                                                                  << value->description();
  }

  TempFolder folder_;
};

}  // namespace

TEST_F(PropertyListInterop, OurFilesReadTheSameInPlistlibAndPlistutil) {
  Error error;
  // Asserted, because the later steps all read these two files.
  ASSERT_TRUE(writePropertyListFile(folder_ / "ours.xml", sharedSample(), PropertyListFormat::XML, &error))
      << error.description();
  ASSERT_TRUE(writePropertyListFile(folder_ / "ours.bin", sharedSample(), PropertyListFormat::Binary, &error))
      << error.description();
  // Only an expectation, so that plistutil still gets its turn when Python finds a difference.
  EXPECT_TRUE(run(python("check " + (folder_ / "ours.xml") + " " + (folder_ / "ours.bin"))));

  // plistutil reads ours and writes the other format; that must hold the
  // same value for Python and for us.
  ASSERT_TRUE(run(plistutil("ours.xml", "plistutil-from-ours.bin", "bin")));
  ASSERT_TRUE(run(plistutil("ours.bin", "plistutil-from-ours.xml", "xml")));
  // Python judges the converted files too. A mistake shared by our writer and our reader would
  // cancel out in the two checks below, but not in this one.
  EXPECT_TRUE(run(python("check " + (folder_ / "plistutil-from-ours.bin") + " " +
                         (folder_ / "plistutil-from-ours.xml"))));
  expectReadsAsSample("plistutil-from-ours.bin", PropertyListFormat::Binary);
  expectReadsAsSample("plistutil-from-ours.xml", PropertyListFormat::XML);
}

TEST_F(PropertyListInterop, TheirFilesReadTheSameInOurs) {
  // The script receives the folder and picks the names py.xml and py.bin itself.
  ASSERT_TRUE(run(python("write " + folder_.path())));
  expectReadsAsSample("py.xml", PropertyListFormat::XML);
  expectReadsAsSample("py.bin", PropertyListFormat::Binary);

  // plistutil.bin comes from Python's XML file and plistutil.xml from its binary one, so our
  // reader meets both formats as encoded by each of the two tools.
  ASSERT_TRUE(run(plistutil("py.xml", "plistutil.bin", "bin")));
  ASSERT_TRUE(run(plistutil("py.bin", "plistutil.xml", "xml")));
  expectReadsAsSample("plistutil.bin", PropertyListFormat::Binary);
  expectReadsAsSample("plistutil.xml", PropertyListFormat::XML);
}

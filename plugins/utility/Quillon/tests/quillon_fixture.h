// What Quillon's tests share: the test host with the host application's
// bundle, the tests' copy of Quillon loaded as the host loads it, simulated
// devices, and view-tree dumps read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/property_list.h"
#include "testsupport/testsupport.h"
#include "utilityhost/testhost/TVKTestHost.h"

namespace quillon_test {

// One line of a view-tree dump.
struct DumpLine {
  int depth = 0;
  std::string className;
  double x = 0, y = 0, width = 0, height = 0;
  std::optional<std::string> text;
  std::optional<std::string> image;
  std::string rest;
  double maxX() const { return x + width; }
};

inline std::vector<DumpLine> parseDump(const std::string& dump) {
  static const std::regex line(R"re(^( *)(\S+) \(([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+)\)(.*)$)re");
  static const std::regex text(R"re( text="((?:[^"\\]|\\.)*)")re");
  static const std::regex image(R"re( image=(?:"((?:[^"\\]|\\.)*)"|(\S+)))re");
  std::vector<DumpLine> lines;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    DumpLine d;
    d.depth = int(m[1].length() / 2);
    d.className = m[2];
    d.x = std::stod(m[3]), d.y = std::stod(m[4]), d.width = std::stod(m[5]), d.height = std::stod(m[6]);
    d.rest = m[7];
    std::smatch t;
    if (std::regex_search(d.rest, t, text)) d.text = t[1];
    if (std::regex_search(d.rest, t, image)) d.image = t[1].matched ? t[1].str() : t[2].str();
    lines.push_back(d);
  }
  return lines;
}

// The first line with that text; fails the test when there is none.
inline DumpLine lineWithText(const std::vector<DumpLine>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.text == text) return l;
  ADD_FAILURE() << "no view shows \"" << text << "\"";
  return {};
}

inline std::size_t linesOfClass(const std::vector<DumpLine>& lines, const std::string& className) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.className == className;
  return n;
}

class QuillonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.useHostBundle(QX_UTILITY_HOST_BUNDLE);
    foundation::Error error;
    plugIn = host.loadPlugIn(QX_QUILLON_TEST_BUNDLE, &error);
    ASSERT_TRUE(plugIn) << error.localizedDescription();
    ASSERT_EQ(plugIn->monitorClassName(), "TVKUniversalMonitor");
  }

  // A simulated device of the model (online unless told), and a connection
  // to it whose description names no model (the device tells it) unless told.
  std::shared_ptr<TVKPrinterConnection> simulated(const std::string& name, const std::string& model,
                                                  bool available = true, bool modelInDescription = false) {
    foundation::writePropertyListFile(fixtures / (name + ".plist"),
                                      foundation::Dictionary{{"ModelName", model}, {"SerialNumber", "SIM-" + name},
                                                             {"Available", available}});
    foundation::Dictionary spec{{kURIProp, "qxsim://" + name}};
    if (modelInDescription) spec.set(kModelNameProp, model);
    return TVKTestHost::connectionForSpec(spec);
  }
  void setAvailable(const std::string& name, const std::string& model, bool available) {
    foundation::writePropertyListFile(fixtures / (name + ".plist"),
                                      foundation::Dictionary{{"ModelName", model}, {"Available", available}});
  }

  TVKTestHost host;
  std::shared_ptr<TVKPlugIn> plugIn;
  testsupport::TempDir fixtures{"qx-simulated"};
  testsupport::ScopedEnv mockPlugIns{"DMF_MOCK_PLUGINS_PATH", QX_SIMULATED_DEVICE_PLUGINS};
  testsupport::ScopedEnv fixturePath{"QX_SIMULATED_DEVICES_PATH", fixtures.path()};
};

}  // namespace quillon_test

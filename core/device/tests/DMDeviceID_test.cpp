// The device-ID readers and the device base, on the examples devices give.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/device/ADMDeviceBase.h"
#include "core/device/DMDeviceID.h"

namespace {

using Text = std::optional<std::string>;

TEST(DMDeviceID, ValueLists) {
  struct Case {
    Text id, key, second, expected;
  };
  const Case cases[] = {
      {"MDL:  X ;CMD:Y", "MDL:", {}, "X "},          // leading blanks dropped, trailing kept
      {"mdl:X", "MDL:", {}, "X"},                    // keys ignore case
      {"CMD:Y;MDL:", "MDL:", {}, ""},                // a key at the end: empty
      {"MFG:QX;MODEL:B;MDL:A", "MODEL:", "MDL:", "B"},
      {"MFG:QX;MDL:A", "MODEL:", "MDL:", "A"},        // the second key only when the first is absent
      {"MFG:QX", "MDL:", "MODEL:", {}},
      {"MFG:QX", {}, "MFG:", "QX"},
      {{}, "MDL:", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceIDCreateValueList(c.id, c.key, c.second), c.expected) << *c.id;
}

TEST(DMDeviceID, SupportedValues) {
  struct Case {
    Text values, id, key, second;
    DMDeviceIDRange expected;
  };
  const Case cases[] = {
      // The first key is present: QXL3 matches as a part, the range covers the values.
      {"QXL3GUI", "CMD:QXL3,QXL3GUI;", "CMD:", "ALT:", {0, 7}},
      // Only the second key: matches are anchored and must cover the rest.
      {"QXL3GUI", "CMD:QXL3,QXL3GUI;", "XCMD:", "CMD:", {0, 7}},
      {"PCL,QXL3", "CMD:  QXL3;", "XCMD:", "CMD:", {4, 4}},
      {"PCL", "CMD:QXL3;", "CMD:", {}, {-1, 0}},
      {"PCL", "CMD:;", "CMD:", {}, {-1, 0}},
      {{}, "CMD:PCL;", "CMD:", {}, {-1, 0}},
      {"PCL", {}, "CMD:", {}, {-1, 0}},
  };
  for (const Case& c : cases) {
    DMDeviceIDRange got = DeviceIDSupportedValue(c.values, c.id, c.key, c.second);
    EXPECT_EQ(got.location, c.expected.location) << c.id.value_or("-") << " / " << c.values.value_or("-");
    EXPECT_EQ(got.length, c.expected.length) << c.id.value_or("-") << " / " << c.values.value_or("-");
  }
}

TEST(DMDeviceID, ParseDeviceStatus) {
  std::optional<std::string> model, maker, description;
  EXPECT_TRUE(ParseDeviceStatusCFString("MFG:QX;MODEL:B;MDL:A;DES:D", &model, &maker, &description));
  EXPECT_EQ(model, "A");  // the short key first here
  EXPECT_EQ(maker, "QX");
  EXPECT_EQ(description, "D");
  EXPECT_FALSE(ParseDeviceStatusCFString("MFG:QX", &model, nullptr, nullptr));
  EXPECT_FALSE(model);
  EXPECT_TRUE(ParseDeviceStatusCFString("", nullptr, nullptr, nullptr));
  EXPECT_FALSE(ParseDeviceStatusCFString(std::nullopt, nullptr, nullptr, nullptr));

  char* m = reinterpret_cast<char*>(1);
  char* f = m;
  char* d = m;
  ASSERT_EQ(ParseDeviceStatusString("MFG:QX;MDL:A;MODEL:B", &m, &f, &d), 1);
  EXPECT_STREQ(f, "QX");
  EXPECT_STREQ(m, "A");
  EXPECT_STREQ(d, "B");  // MODEL: finds the model taken and lands in the description
  std::free(m);
  std::free(f);
  std::free(d);
  ASSERT_EQ(ParseDeviceStatusString("CMD:X;nocolon;MFG: a:b ", nullptr, &f, &d), 1);
  EXPECT_STREQ(f, " a:b ");  // further colons and blanks kept
  EXPECT_EQ(d, nullptr);
  std::free(f);
  EXPECT_EQ(ParseDeviceStatusString(nullptr, &m, &f, &d), 0);
  EXPECT_EQ(m, nullptr);

  // Any length: no fixed buffer cuts a long value.
  std::string longValue(100000, 'x');
  ASSERT_EQ(ParseDeviceStatusString(("MDL:" + longValue + ";").c_str(), &m, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(m), longValue);
  std::free(m);
}

TEST(DMDeviceID, BiDiChannels) {
  struct Case {
    const char* id;
    int channel;
    bool expected;
  };
  const Case cases[] = {
      {";  BD:1,2,5;", 2, true}, {"BD:2", 65538, true},     {"BD:x,1", 3, false}, {"MFG:QX;", 1, false},
      {"BD:x,1", 1, true},       {"bd:1", 1, false},        {"BD: 7;BD:8", 8, false}, {"BD:70000", 70000 & 0xffff, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckBiDiChannelExists(c.id, c.channel), c.expected) << c.id;
  EXPECT_FALSE(CheckBiDiChannelExists(nullptr, 1));
}

// A device whose ID the test sets, counting how often it is read.
class CountingDevice final : public ADMDeviceBase {
 public:
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) override {
    ++reads;
    lastTimeout = seconds;
    return id;
  }
  std::optional<std::string> id;
  std::atomic<int> reads{0};
  double lastTimeout = 0;
};

TEST(ADMDeviceBase, AnswersFromTheDeviceID) {
  CountingDevice device;
  device.id = "MFG:QX;MDL:Office 100;DES:Office 100 Series;SN:CN1;";
  ASSERT_TRUE(device.initFromInfo(foundation::Dictionary{}, nullptr));
  EXPECT_FALSE(device.hasModel());
  EXPECT_EQ(device.model(), "Office 100");
  EXPECT_EQ(device.vendor(), "QX");
  EXPECT_EQ(device.name(), "Office 100 Series");
  EXPECT_EQ(device.serialNumber(), "CN1");
  EXPECT_EQ(device.reads, 1) << "the ID is read once and cached";
  EXPECT_EQ(device.lastTimeout, ADMDeviceBase::kDMDefaultDeviceIDTimeout);
  EXPECT_TRUE(device.hasModel() && device.hasVendor() && device.hasName() && device.hasSerialNumber());

  CountingDevice both;
  both.id = "MFG:QX;MODEL:M;MDL:A;";
  both.initFromInfo(foundation::Dictionary{}, nullptr);
  EXPECT_EQ(both.model(), "M");  // the long key first here

  // Told its model and vendor, a device does not ask for them.
  CountingDevice told;
  told.id = "MFG:Other;MDL:Other;";
  ASSERT_TRUE(told.initFromInfo(foundation::Dictionary{{"modelName", "X 500"}}, nullptr));
  EXPECT_EQ(told.model(), "X 500");
  EXPECT_EQ(told.vendor(), "QX");  // a model without a vendor is the maker's
  EXPECT_EQ(told.reads, 0);

  EXPECT_FALSE(CountingDevice().initFromInfo(std::nullopt, nullptr));
}

TEST(ADMDeviceBase, NamesFallBackAndReachabilityIsBounded) {
  CountingDevice silent;
  silent.initFromInfo(foundation::Dictionary{}, nullptr);
  EXPECT_FALSE(silent.name());
  EXPECT_FALSE(silent.name());
  EXPECT_EQ(silent.reads, 2) << "a missing ID is asked again";
  EXPECT_FALSE(silent.vendor());

  CountingDevice modelOnly;
  modelOnly.initFromInfo(foundation::Dictionary{{"modelName", "M"}}, nullptr);
  EXPECT_EQ(modelOnly.name(), "M");

  EXPECT_FALSE(silent.isReachable());
  EXPECT_EQ(silent.lastTimeout, 5.0);
  silent.setReachabilityTimeout(0.25);
  silent.id = "MFG:QX;";
  EXPECT_TRUE(silent.isReachable());
  EXPECT_EQ(silent.lastTimeout, 0.25);
}

}  // namespace

// The status factory's interfaces: the IPP status of the printer emulator
// (available, model, serial number, unavailable once it is stopped or when
// it stays silent, within the time limit) and the simulated device's
// scripted answers, delays, errors and silence.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devicemodel/ADMIPPDeviceStatus.h"
#include "devicemodel/QXDeviceModel.h"
#include "simulated_devices.h"
#include "testsupport/http_server.h"
#include "testsupport/ipp_peers.h"

using foundation::Dictionary;
using std::chrono::steady_clock;

namespace {

// The port is a parameter because each emulator or scripted server brings its own; the host stays
// on the loopback interface.
std::shared_ptr<ADMServiceInfo> ippDescription(int port) {
  return ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kConnectionTypeProp, kIPPConnectionType},
                 {kParamsProp, Dictionary{{kHostNameParam, "127.0.0.1"}, {kIPPortParam, port},
                                          {kIPPResourcePathParam, "ipp/print"}}}});
}

// Null comes back both when the factory declines the description and when the object lacks the
// interface, so tests assert the result before using it.
std::shared_ptr<ADMDeviceStatus> statusFor(const std::shared_ptr<ADMServiceInfo>& description) {
  auto factory = ADMCoreFactory::newStatusFactory();
  return std::dynamic_pointer_cast<ADMDeviceStatus>(
      factory->interfaceForProtocol(ADMDeviceStatus::protocol(), description));
}

// The seconds a call takes.
template <class F>
double secondsOf(F&& call) {
  // A steady clock keeps adjustments of the system time out of the measured span.
  auto start = steady_clock::now();
  call();
  return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// What the emulator reports as its printer-uuid, asked with ipptool.
std::string uuidFromIpptool(const testsupport::IppEvePrinter& emulator) {
  // The value is cut from ipptool's verbose text. If the attribute is missing the result is empty,
  // which the caller's prefix check then reports.
  auto out = testsupport::run({"ipptool", "-tv", emulator.uri(), "get-printer-attributes.test"});
  auto at = out.output.find("printer-uuid (uri) = ");
  if (at == std::string::npos) return {};
  at += std::string("printer-uuid (uri) = ").size();
  // The second argument of substr is a length, hence the subtraction. Without a closing newline
  // the length is merely too large, and substr stops at the end of the text.
  return out.output.substr(at, out.output.find('\n', at) - at);
}

}  // namespace

TEST(ADMIPPDeviceStatus, TheEmulatorIsAvailableWithItsModelAndUUIDUntilStopped) {
  testsupport::ScopedEnv limit(kDMStatusTimeLimitVariable, "3");
  testsupport::IppEvePrinter emulator;
  ASSERT_TRUE(emulator.ok());
  auto status = statusFor(ippDescription(emulator.port()));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isAvailable());
  EXPECT_EQ(status->humanReadableModelName(), "Acme Model X");
  const std::string uuid = uuidFromIpptool(emulator);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test; an empty string from a failed ipptool run stops the test here.
  ASSERT_EQ(uuid.rfind("urn:uuid:", 0), 0u) << uuid;
  // Without a serial number in the device ID, the printer's UUID serves in its place.
  EXPECT_EQ(status->deviceSerialNumber(), uuid) << "its device ID has no serial number";

  emulator.stop();
  // Starting from true means the check for false passes only if the call really delivered that
  // answer.
  bool available = true;
  // The bound is the limit of 3 seconds set above plus half a second of slack.
  EXPECT_LT(secondsOf([&] { available = status->isAvailable(); }), 3.5);
  EXPECT_FALSE(available);
  // The same status object answered both questions before the stop, so these checks also show that
  // it does not repeat earlier answers.
  EXPECT_FALSE(status->deviceSerialNumber());
  EXPECT_FALSE(status->humanReadableModelName());
}

TEST(ADMIPPDeviceStatus, TheSerialNumberOfTheDeviceIDComesFirst) {
  testsupport::IppEvePrinter::Options options;
  // The blank before the last semicolon is deliberate: the expected serial number below is
  // "CN0123" without it.
  options.attributes = {R"(ATTR text printer-device-id "MFG:QX;MDL:Plotwell T500;SN:CN0123 ;")",
                        R"(ATTR text printer-make-and-model "QX Plotwell T500")",
                        "ATTR mimeMediaType document-format-supported application/pdf"};
  testsupport::IppEvePrinter emulator(options);
  ASSERT_TRUE(emulator.ok());
  auto status = statusFor(ippDescription(emulator.port()));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->deviceSerialNumber(), "CN0123");
  // The make and model attribute wins over the MDL field, which would have given "Plotwell T500".
  EXPECT_EQ(status->humanReadableModelName(), "QX Plotwell T500");

  // The key SERN is accepted as well as SN, while a field with nothing after its colon counts as
  // no serial number.
  EXPECT_EQ(ADMIPPDeviceStatus::serialNumberOfDeviceID("MFG:QX;SERN:77;"), "77");
  EXPECT_FALSE(ADMIPPDeviceStatus::serialNumberOfDeviceID("MFG:QX;SN:;"));
  EXPECT_FALSE(ADMIPPDeviceStatus::serialNumberOfDeviceID("MFG:QX;MDL:X;"));
}

TEST(ADMIPPDeviceStatus, ASilentPrinterIsUnavailableAfterTheTimeLimit) {
  testsupport::ScriptedHttpServer silent([](const testsupport::HttpRequest&) {
    testsupport::HttpReply reply;
    reply.silent = true;
    return reply;
  });
  ASSERT_TRUE(silent.ok());
  auto description = ippDescription(silent.port());
  // Each row holds the environment's limit, the interface's own timeout parameter (0 leaves it
  // unset) and the seconds expected. The second row shows the parameter 0.7 overriding the
  // environment's 9; the third shows text that is no number falling back to 2 seconds.
  for (const auto& [setting, parameter, expected] :
       {std::tuple<const char*, double, double>{"0.5", 0, 0.5}, {"9", 0.7, 0.7}, {"not a number", 0, 2.0}}) {
    SCOPED_TRACE(setting);
    testsupport::ScopedEnv limit(kDMStatusTimeLimitVariable, setting);
    auto status = statusFor(description);
    ASSERT_TRUE(status);
    if (parameter > 0)
      std::dynamic_pointer_cast<ADMServiceInterfaceImp>(status)->setParameters(
          Dictionary{{kDMParameterOperationTimeoutKey, parameter}});
    bool available = true;
    const double seconds = secondsOf([&] { available = status->isAvailable(); });
    EXPECT_FALSE(available);
    // The lower bound proves that the call waited at all. For the first row the accepted span is
    // 0.4 to 2.0 seconds, for the second 0.6 to 2.2, far below the 9 it must ignore.
    EXPECT_GT(seconds, expected - 0.1);
    EXPECT_LT(seconds, expected + 1.5);
  }
}

TEST(ADMStatusFactory, AnswersOnlyForDevicesWithAStatus) {
  auto factory = ADMCoreFactory::newStatusFactory();
  // The first factory is still held, so the second cannot be given its address and the pointers
  // compare reliably.
  EXPECT_NE(factory, ADMCoreFactory::newStatusFactory()) << "each call makes a factory of its own";
  EXPECT_TRUE(ADMCoreFactory::newConfigureFactory());
  EXPECT_TRUE(ADMCoreFactory::newScanFactory());
  EXPECT_TRUE(ADMCoreFactory::newEventMonitorFactory());
  auto ipp = ippDescription(631);
  // Only the making of interfaces is checked from here on, so no printer has to answer at these
  // addresses.
  EXPECT_TRUE(factory->deviceStatusWithServiceInfo(ipp));
  EXPECT_TRUE(factory->deviceStatusWithServiceInfo(ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kServiceNameProp, "IPP"}, {kConnectionTypeProp, kSocketConnectionType},
                 {kParamsProp, Dictionary{{kHostNameParam, "10.0.0.5"}}}})))
      << "the IPP service of a network printer";
  // The same host as above, but described as a plain socket without the service name "IPP", has no
  // status.
  EXPECT_FALSE(factory->deviceStatusWithServiceInfo(ADMServiceInfo::serviceInfoWithURI(std::string("socket://10.0.0.5/?bidi"))));
  EXPECT_FALSE(factory->interfaceForProtocol(nullptr, ipp));
  EXPECT_FALSE(factory->interfaceForProtocol(ADMDeviceStatus::protocol(), nullptr));
  EXPECT_FALSE(factory->interfaceForProtocol(IDMDeviceSettings::protocol(), ipp)) << "no other interface yet";
}

TEST(QXSimulatedDevice, AnswersAsItsFixtureScripts) {
  SimulatedDevices devices;
  // The expected times below hang on this limit: a delay of 0.2 seconds fits within it, while 5
  // seconds or silence ends at about 0.6.
  testsupport::ScopedEnv limit(kDMStatusTimeLimitVariable, "0.6");
  struct Case {
    std::string name;
    Dictionary fixture;
    bool available;
    std::optional<std::string> serial;
    double atLeast, atMost;
  };
  const Dictionary values{{"SerialNumber", "SIM1"}, {"ModelName", "QX Sim 1"}};
  // Extra keys are merged over the common ones and replace those of the same name, as the later
  // change of "ModelName" needs.
  auto with = [&](Dictionary extra) {
    Dictionary fixture = values;
    fixture.merge(extra);
    return fixture;
  };
  const std::vector<Case> cases{
      {"online", values, true, "SIM1", 0, 0.5},
      {"offline", with({{"Available", false}}), false, std::nullopt, 0, 0.5},
      {"failing", with({{"Error", Dictionary{{"Domain", "test"}, {"Code", 5}}}}), false, std::nullopt, 0, 0.5},
      {"slow", with({{"Delay", 0.2}}), true, "SIM1", 0.18, 0.55},
      {"too-slow", with({{"Delay", 5.0}}), false, std::nullopt, 0.55, 1.5},
      {"silent", with({{"Silent", true}}), false, std::nullopt, 0.55, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = statusFor(ADMServiceInfo::serviceInfoWithURI(devices.write(c.name, c.fixture)));
    ASSERT_TRUE(status);
    // The opposite of the expected answer comes first, so a call that assigned nothing would fail.
    bool available = !c.available;
    const double seconds = secondsOf([&] { available = status->isAvailable(); });
    EXPECT_EQ(available, c.available);
    EXPECT_GE(seconds, c.atLeast);
    EXPECT_LE(seconds, c.atMost);
    // This is a request of its own outside the measured time, so the silent cases wait for the
    // limit a second time.
    EXPECT_EQ(status->deviceSerialNumber(), c.serial);
  }
  // The fixture is read for every request.
  auto status = statusFor(ADMServiceInfo::serviceInfoWithURI(std::string("qxsim://online")));
  EXPECT_EQ(status->humanReadableModelName(), "QX Sim 1");
  // Rewriting the file while the status object stays the same rules out an answer kept from
  // before.
  devices.write("online", with({{"ModelName", "QX Sim 2"}}));
  EXPECT_EQ(status->humanReadableModelName(), "QX Sim 2");
  // From another thread, on its own run loop.
  std::optional<std::string> serial;
  // Joining before the comparison makes the other thread's write to the string visible and
  // complete.
  std::thread([&] { serial = status->deviceSerialNumber(); }).join();
  EXPECT_EQ(serial, "SIM1");
}

TEST(QXSimulatedDevice, NamesThatAreNoPlainFileNamesNameNoFixture) {
  SimulatedDevices devices;
  const Dictionary fixture{{"SerialNumber", "SIM1"}};
  devices.write("present", fixture);
  // A fixture outside the folder, which no name may reach.
  foundation::writePropertyListFile(devices.folder() + "/../outside.plist", fixture);
  // The second name decodes to "a/../../outside", which seen from the fixtures folder is the file
  // just written outside it. A missing check would therefore find a real serial number and not
  // just a missing file.
  for (const char* uri : {"qxsim://.hidden", "qxsim://a%2F..%2F..%2Foutside", "qxsim://..", "qxsim://"}) {
    SCOPED_TRACE(uri);
    auto description = ADMServiceInfo::serviceInfoWithURI(std::string(uri));
    if (!description) continue;  // not even a description
    if (auto status = statusFor(description)) {
      EXPECT_FALSE(status->deviceSerialNumber());
    }
  }
  // The control: a plain name still works in the same setup, so the empty answers above come from
  // the names themselves.
  EXPECT_EQ(statusFor(ADMServiceInfo::serviceInfoWithURI(std::string("qxsim://present")))->deviceSerialNumber(), "SIM1");
}

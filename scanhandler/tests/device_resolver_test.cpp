// The device resolver with fake scanners on the main run loop and a manual
// clock (auto-advance): cached devices reported from inside the request, the
// deferred fallback and its clamp, time limits, UUID matches, vanishing
// fallback devices, renewed requests, found reports, and one report per
// request throughout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock_fixture.h"
#include "foundation/property_list.h"
#include "foundation/release_pool.h"
#include "foundation/strings.h"
#include "imagecapture/fake_scanner.h"
#include "scanhandler/ICDeviceAdditions.h"
#include "scanhandler/SHICDeviceResolver.h"
#include "testsupport/testsupport.h"

using foundation::Date;
using foundation::Dictionary;
using foundation::RunLoop;
using foundation::Url;
using imagecapture::FakeScanners;
using imagecapture::FakeScannerSpec;
using imagecapture::TransportType;

namespace {

// What the delegate heard, with the virtual time of each report.
struct Event {
  std::string kind;  // "resolved", "unresolved", "found", "removed"
  std::string url;   // requested URL, or the device's URL for found/removed
  std::shared_ptr<imagecapture::Device> device;
  double at;
};

class Recorder : public SHICDeviceResolverDelegate {
 public:
  // The clock is passed as a function and read at each report, so an event carries the virtual
  // time at which it was heard.
  explicit Recorder(std::function<double()> now) : now_(std::move(now)) {}
  void didResolveURL(SHICDeviceResolver&, const Url& url, const std::shared_ptr<imagecapture::Device>& device) override {
    add("resolved", url.absoluteString(), device);
  }
  void didNotResolveURL(SHICDeviceResolver& resolver, const Url& url) override {
    add("unresolved", url.absoluteString(), nullptr);
    // The report is recorded before the hook runs. A hook that asks again or lets go of the
    // resolver therefore cannot lose this entry or put it out of order.
    if (onNotResolved) onNotResolved(resolver, url);
  }
  void didFindDevice(SHICDeviceResolver&, const std::shared_ptr<imagecapture::Device>& device) override {
    add("found", deviceURL(*device), device);
  }
  void didRemoveDevice(SHICDeviceResolver&, const std::shared_ptr<imagecapture::Device>& device) override {
    add("removed", deviceURL(*device), device);
  }

  // Returns copies, so a result stays valid after events is cleared for the next part of a test.
  std::vector<Event> of(const std::string& kind) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Only the answers to requests. Found and removed events also come for devices nobody asked for,
  // and would spoil the check of one report per request.
  std::vector<Event> reports() const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.kind == "resolved" || e.kind == "unresolved") out.push_back(e);
    return out;
  }

  std::vector<Event> events;
  std::function<void(SHICDeviceResolver&, const Url&)> onNotResolved;

 private:
  static std::string deviceURL(const imagecapture::Device& device) {
    auto url = sd_deviceURL(device);
    // A device without a URL is recorded with an empty string, so the event itself is still
    // counted.
    return url ? url->absoluteString() : std::string();
  }
  void add(std::string kind, std::string url, std::shared_ptr<imagecapture::Device> device) {
    events.push_back({std::move(kind), std::move(url), std::move(device), now_()});
  }
  std::function<double()> now_;
};

// One network scanner seen under the maker's device module (type 1) and under
// the system's driver (type 2): both names reduce to the same canonical URL.
constexpr const char* kOffice = "QX Office";
constexpr const char* kVendorURL = "dnssd://QX%20Office._scanner._tcp.local./?bidi";
constexpr const char* kSystemURL = "dnssd://QX%20Office._uscan._tcp.local./?bidi";

// Values in a Bonjour TXT record are raw bytes, so the maker's name is stored as data and not as a
// string.
foundation::Data bytes(const std::string& text) { return foundation::Data(text.begin(), text.end()); }

// Virtual time starts at zero for each test and moves only when the run loop is run. Devices come
// and go through FakeScanners, and the recorder collects what the resolver says about them.
class DeviceResolver : public shtest::ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    // Reports made outside a run-loop pass keep the resolver in this pool.
    pool = std::make_unique<foundation::ReleasePool>();
    // The fake devices point at these two bundles through modulePath, so both must be on disk
    // before the first scanner is added. They differ in their identifier.
    testsupport::makeDirectories(vendorModule + "/Contents");
    ASSERT_TRUE(foundation::writePropertyListFile(vendorModule + "/Contents/Info.plist",
                                                  Dictionary{{"CFBundleIdentifier", "com.qx.scan.module"}}));
    testsupport::makeDirectories(systemModule + "/Contents");
    ASSERT_TRUE(foundation::writePropertyListFile(systemModule + "/Contents/Info.plist",
                                                  Dictionary{{"CFBundleIdentifier", "org.system.escl"}}));
    resolver = SHICDeviceResolver::resolver();
    resolver->setDelegate(recorder);
    resolver->warmUp();
    // The browser reports what it knows from the main queue; let it finish
    // without moving the clock.
    for (int i = 0; i < 5; ++i) RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, Date::distantPast());
    // Many tests compare report times with fixed values such as 5.0, which holds only if setting
    // up has used no virtual time.
    ASSERT_EQ(elapsed(), 0.0);
  }
  void TearDown() override {
    // The order matters: first the fixture's own reference goes, then the pool that may hold
    // another, and only then can the weak pointer tell whether something still keeps the resolver.
    // If a test has already reset it, the weak pointer is empty and the check passes as well.
    std::weak_ptr<SHICDeviceResolver> weak = resolver;
    resolver.reset();
    pool.reset();
    EXPECT_TRUE(weak.expired());  // nothing else keeps it
    FakeScanners::removeAll();
    ManualClockTest::TearDown();
  }

  // The type 1 side of the scanner. With the default name its service reduces to the same
  // canonical URL as that of systemDevice().
  std::shared_ptr<imagecapture::ScannerDevice> vendorDevice(std::string name = kOffice) {
    FakeScannerSpec spec;
    spec.name = name;
    spec.transport = TransportType::TCPIP;
    spec.bonjourServiceName = name;
    spec.bonjourServiceType = "_scanner._tcp.";
    spec.modulePath = vendorModule;
    return FakeScanners::add(spec);
  }
  // The type 2 side of the scanner. A UUID matters only to the test that searches by it, so it is
  // empty by default.
  std::shared_ptr<imagecapture::ScannerDevice> systemDevice(std::string name = kOffice, std::string uuid = {}) {
    FakeScannerSpec spec;
    spec.name = name;
    spec.uuid = std::move(uuid);
    spec.transport = TransportType::TCPIP;
    spec.bonjourServiceName = name;
    spec.bonjourServiceType = "_uscan._tcp.";
    spec.bonjourTXTRecord = Dictionary{{"mfg", bytes("QX")}};
    spec.modulePath = systemModule;
    return FakeScanners::add(spec);
  }
  // Service name and type are those of systemDevice(), but the TXT record names another maker. A
  // match on the name alone would wrongly take this device.
  std::shared_ptr<imagecapture::ScannerDevice> otherMakersDevice() {
    FakeScannerSpec spec;
    spec.transport = TransportType::TCPIP;
    spec.bonjourServiceName = kOffice;
    spec.bonjourServiceType = "_uscan._tcp.";
    spec.bonjourTXTRecord = Dictionary{{"mfg", bytes("Acme")}};
    spec.modulePath = systemModule;
    return FakeScanners::add(spec);
  }

  // The argument is a point in virtual time counted from the start of the test, not a duration.
  // Tests with several parts therefore add their own start value.
  void runUntil(double seconds) { RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, at(seconds)); }
  // Dereferences the result without a check, so it is meant only for literals known to parse.
  static Url url(const char* text) { return *Url::fromString(text); }
  // Asks for a type 2 device but accepts one of another type once the fallback delay is over.
  static Dictionary systemWithFallback() {
    return Dictionary{{kSHResolveWithICADMType, 2}, {kSHResolveWithFallback, true}};
  }

  // Members are initialized before SetUp() runs, so the variable is already set when the resolver
  // is created.
  testsupport::ScopedEnv noSane{"QX_IMAGECAPTURE_SANE", "0"};
  // Must stay above the two module paths, which are built from it during initialization.
  testsupport::TempDir dir{"qx-resolver"};
  std::string vendorModule = dir / "QXScanner.bundle";
  std::string systemModule = dir / "System.bundle";
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>([this] { return elapsed(); });
  std::unique_ptr<foundation::ReleasePool> pool;
  std::shared_ptr<SHICDeviceResolver> resolver;
};

TEST_F(DeviceResolver, ReportsABrowsedDeviceFromInsideTheRequest) {
  auto device = vendorDevice();
  ASSERT_EQ(ICADMType(*device), kSHICADMTypeVendor);
  // A type 1 device is reported as found at once.
  ASSERT_EQ(recorder->of("found").size(), 1u);
  EXPECT_EQ(recorder->of("found")[0].at, 0.0);
  EXPECT_EQ(resolver->availableDevices().size(), 1u);

  // Asked for under another "dnssd" name of the same device.
  resolver->resolveURL(url(kSystemURL), 5.0);
  // The run loop has not run since the request, so this report can only have been made inside
  // resolveURL().
  auto reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, "resolved");
  EXPECT_EQ(reports[0].url, kSystemURL);  // as requested, not canonical
  EXPECT_EQ(reports[0].device, device);
  // An answered request must leave neither a timer nor a map entry behind. A limit still scheduled
  // would report the same request again as unresolved at 5.0.
  EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 0u);
  EXPECT_FALSE(resolver->isResolving());
  EXPECT_TRUE(resolver->actualURLToResolveInfoMap().empty());

  // Runs well past the limit of 5.0 to show that no second report follows.
  runUntil(20);
  EXPECT_EQ(recorder->reports().size(), 1u);
}

// The report is due 2.0 s after the request or after the device appears, whichever is later, but
// no later than the limit. Found at 1.0 gives 1.0 + 2.0 = 3.0; found at 4.0 would give 6.0 and is
// cut to 5.0.
TEST_F(DeviceResolver, ReportsTheFallbackAfterItsDelayNeverAfterTheLimit) {
  struct Case {
    const char* name;
    double limit;
    double deviceAt;  // when the type 1 device appears (0: before the request)
    double reportAt;
  };
  const Case cases[] = {
      {"cached fallback", 5.0, 0.0, 2.0},
      {"limit before the delay", 1.5, 0.0, 1.5},
      {"found late", 5.0, 4.0, 5.0},
      {"found early", 5.0, 1.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is not set back between the cases, so each one measures from its own start.
    const double start = elapsed();
    recorder->events.clear();
    std::shared_ptr<imagecapture::ScannerDevice> device;
    if (c.deviceAt == 0.0) device = vendorDevice();
    resolver->resolveURL(url(kSystemURL), c.limit, systemWithFallback());
    // Unlike a device of the wanted type, a cached fallback is held back and not reported from
    // inside the request.
    EXPECT_TRUE(recorder->reports().empty());
    EXPECT_TRUE(resolver->isResolving());
    if (!device) {
      runUntil(start + c.deviceAt);
      EXPECT_TRUE(recorder->reports().empty());
      device = vendorDevice();
    }
    runUntil(start + 10);
    auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, "resolved");
    EXPECT_EQ(reports[0].device, device);
    // Compared with a tolerance, since subtracting the start can leave a rounding difference.
    EXPECT_DOUBLE_EQ(reports[0].at - start, c.reportAt);
    EXPECT_FALSE(resolver->isResolving());
    EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 0u);
    // A scanner left over would be a cached fallback for the next case: "found late" would then
    // report at 2.0 instead of 5.0.
    FakeScanners::removeAll();
  }
}

TEST_F(DeviceResolver, ADeviceOfTheWantedTypeBeatsTheRetainedFallback) {
  auto fallback = vendorDevice();
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  runUntil(1.0);
  // Appears at 1.0, before the retained fallback falls due at 2.0. The wanted device is reported
  // at once, and running on to 10 shows that the fallback's report was dropped.
  auto wanted = systemDevice();
  ASSERT_EQ(ICADMType(*wanted), kSHICADMTypeSystem);
  runUntil(10);
  auto reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].device, wanted);
  EXPECT_EQ(reports[0].at, 1.0);
}

TEST_F(DeviceResolver, EndsUnresolvedAtTheLimit) {
  struct Case {
    const char* name;
    bool vendorPresent;  // a type 1 device is browsed, but fallback is off
    bool otherMaker;     // another maker's device with the same name
    Dictionary options;
  };
  const Case cases[] = {
      {"nothing browsed", false, false, Dictionary{}},
      {"other type without fallback", true, false, Dictionary{{kSHResolveWithICADMType, 2}}},
      {"another maker's device", false, true, Dictionary{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double start = elapsed();
    recorder->events.clear();
    if (c.vendorPresent) vendorDevice();
    if (c.otherMaker) otherMakersDevice();
    resolver->resolveURL(url(kVendorURL), 5.0, c.options);
    // The one scheduled block is the time limit. A second would mean that the type 1 device had
    // been retained although fallback is off.
    EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 1u);
    runUntil(start + 30);
    auto reports = recorder->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, "unresolved");
    EXPECT_EQ(reports[0].url, kVendorURL);
    // Neither a device of the wrong type nor one of another maker shortens the wait; the request
    // uses its full limit.
    EXPECT_DOUBLE_EQ(reports[0].at - start, 5.0);
    EXPECT_FALSE(resolver->isResolving());
    FakeScanners::removeAll();
  }
}

TEST_F(DeviceResolver, OneDeviceResolvesEveryRequestOfItsCanonicalURL) {
  const char* ipp = "dnssd://QX%20Office._ipp._tcp.local./?bidi";
  resolver->resolveURL(url(kVendorURL), 5.0);
  resolver->resolveURL(url(ipp), 5.0);
  // Both names share one canonical key, with the two requested URLs kept beneath it.
  EXPECT_EQ(resolver->pendingCanonicalToActualURLMap().size(), 1u);
  runUntil(2.5);
  auto device = vendorDevice();
  auto reports = recorder->reports();
  // One device answers both requests, each with a report of its own under the URL it was asked
  // with, in the order of asking.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].url, kVendorURL);
  EXPECT_EQ(reports[1].url, ipp);
  for (const Event& e : reports) {
    EXPECT_EQ(e.kind, "resolved");
    EXPECT_EQ(e.device, device);
    EXPECT_EQ(e.at, 2.5);
  }
  runUntil(30);
  EXPECT_EQ(recorder->reports().size(), 2u);
  EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 0u);
}

TEST_F(DeviceResolver, FindsASystemDriverDeviceByItsUUID) {
  const std::string uuid = "5A3E0C2B-1D4F-4E6A-9B8C-7D6E5F4A3B2C";
  // The UUID is asked for in lower case while the device carries it in upper case, so the match
  // must not depend on case.
  const Dictionary options{{kSHResolveWithICADMType, 2}, {kSHResolveWithUUID, foundation::lowercase(uuid)}};

  // Browsed later, under another name.
  resolver->resolveURL(url(kSystemURL), 5.0, options);
  // The upper-case form is found as the key, which shows that the resolver normalizes the UUID it
  // was given.
  EXPECT_EQ(resolver->UUIDToPendingCanonicalURLMap().count(uuid), 1u);
  runUntil(1.0);
  // The changed name gives another canonical URL, so only the UUID can connect this device with
  // the request.
  auto renamed = systemDevice("QX Office (2)", uuid);
  ASSERT_EQ(recorder->reports().size(), 1u);
  EXPECT_EQ(recorder->reports()[0].device, renamed);
  EXPECT_EQ(recorder->reports()[0].at, 1.0);
  // The UUID entry has to go with its request, or a later device could be matched to a request
  // already answered.
  EXPECT_TRUE(resolver->UUIDToPendingCanonicalURLMap().empty());

  // Already browsed.
  resolver->resolveURL(url(kSystemURL), 5.0, options);
  ASSERT_EQ(recorder->reports().size(), 2u);
  EXPECT_EQ(recorder->reports()[1].device, renamed);

  // Without the UUID the other name never matches.
  resolver->resolveURL(url(kSystemURL), 5.0, Dictionary{{kSHResolveWithICADMType, 2}});
  // The request was made at 1.0 and ends at 6.0, so running to 30 covers its limit.
  runUntil(30);
  ASSERT_EQ(recorder->reports().size(), 3u);
  EXPECT_EQ(recorder->reports()[2].kind, "unresolved");
}

TEST_F(DeviceResolver, ALostFallbackDeviceLeavesTheRequestToItsLimit) {
  auto fallback = vendorDevice();
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  runUntil(1.0);
  // Removed at 1.0, before its report was due at 2.0. The request must not report a device that is
  // gone, yet it stays open for others until 5.0.
  FakeScanners::remove(fallback);
  EXPECT_EQ(recorder->of("removed").size(), 1u);
  runUntil(30);
  auto reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, "unresolved");
  EXPECT_EQ(reports[0].at, 5.0);

  // Another device turning up after the loss is taken.
  recorder->events.clear();
  const double start = elapsed();
  auto first = vendorDevice();
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  runUntil(start + 1.0);
  FakeScanners::remove(first);
  runUntil(start + 1.5);
  auto second = vendorDevice();
  runUntil(start + 30);
  reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].device, second);
  // The second device appears at 1.5 and gets a delay of its own: 1.5 + 2.0 = 3.5. A report at 2.0
  // would mean that the lost device's schedule had survived.
  EXPECT_DOUBLE_EQ(reports[0].at - start, 3.5);
}

TEST_F(DeviceResolver, ARenewedRequestIsStillOneRequest) {
  resolver->resolveURL(url(kVendorURL), 5.0);
  runUntil(3.0);
  resolver->resolveURL(url(kVendorURL), 5.0);  // now due at 8.0
  // This URL is already in canonical form, so it serves directly as the key. Asking again must not
  // add a second entry beneath it, or the request would be reported twice.
  EXPECT_EQ(resolver->pendingCanonicalToActualURLMap().at(kVendorURL).size(), 1u);
  EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 1u);
  runUntil(30);
  auto reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  // The renewal at 3.0 replaces the old limit: 3.0 + 5.0 = 8.0. A report at 5.0 would come from
  // the first timer.
  EXPECT_EQ(reports[0].at, 8.0);

  // A retained fallback device is due at the renewed limit.
  recorder->events.clear();
  const double start = elapsed();
  auto fallback = vendorDevice();
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  runUntil(start + 1.0);
  resolver->resolveURL(url(kSystemURL), 3.0, systemWithFallback());
  runUntil(start + 30);
  reports = recorder->reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].device, fallback);
  // Renewed at 1.0 with a limit of 3.0, so due at 4.0. The first delay would have given 2.0, and a
  // fresh delay from the renewal 3.0.
  EXPECT_DOUBLE_EQ(reports[0].at - start, 4.0);
}

TEST_F(DeviceResolver, ADelegateMayAskAgainFromInsideAReport) {
  int asked = 0;
  recorder->onNotResolved = [&](SHICDeviceResolver& r, const Url& u) {
    // Only the first report asks again; otherwise each failure would start another request. The
    // new request has the same URL, so it must survive the clearing away of the one being
    // reported.
    if (asked++ == 0) r.resolveURL(u, 5.0);
  };
  resolver->resolveURL(url(kVendorURL), 5.0);
  runUntil(30);
  auto reports = recorder->reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].at, 5.0);
  EXPECT_EQ(reports[1].at, 10.0);
}

TEST_F(DeviceResolver, ReportsFoundDevicesOfTheSystemDriverAfterTheDelayOnce) {
  // Nobody asked for it: reported 2.0 s after it was seen.
  auto first = systemDevice();
  EXPECT_TRUE(recorder->of("found").empty());
  // The device is known but its report is held back, stored under the canonical URL so that a
  // second listing finds the same entry.
  EXPECT_EQ(resolver->canonicalURLToDeferredDeviceFoundMap().size(), 1u);
  runUntil(1.0);
  // The same scanner seen again (a second listing of one network device)
  // replaces the pending report instead of adding a second one.
  auto second = systemDevice();
  runUntil(10);
  auto found = recorder->of("found");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].device, second);
  // The second listing at 1.0 restarts the delay: 1.0 + 2.0 = 3.0. The first listing alone would
  // have been reported at 2.0.
  EXPECT_EQ(found[0].at, 3.0);
  EXPECT_TRUE(resolver->canonicalURLToDeferredDeviceFoundMap().empty());

  // A device that goes before its report is reported removed, never found.
  FakeScanners::removeAll();
  // Cleared after removeAll(), because the removals it reports would otherwise be counted below.
  recorder->events.clear();
  auto brief = systemDevice("QX Lab");
  // The device was added at 10 and would be reported at 12, so removing it at 11 comes before its
  // report.
  runUntil(11);
  FakeScanners::remove(brief);
  runUntil(30);
  EXPECT_TRUE(recorder->of("found").empty());
  EXPECT_EQ(recorder->of("removed").size(), 1u);
}

TEST_F(DeviceResolver, StoppedRequestsAndAGoneResolverReportNothing) {
  resolver->resolveURL(url(kVendorURL), 5.0);
  // Shares its canonical URL with the request above but wants type 2, so one type 1 device affects
  // the two in different ways.
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  vendorDevice();  // resolves the first at once, retains it for the second
  ASSERT_EQ(recorder->reports().size(), 1u);
  resolver->stopResolvingURL(url(kSystemURL));
  EXPECT_FALSE(resolver->isResolving());
  // Stopping must cancel both the limit and the retained fallback's report; either one left behind
  // would still be counted here.
  EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 0u);

  resolver->resolveURL(url("dnssd://QX%20Lab._scanner._tcp.local./?bidi"), 5.0);
  // The type 1 device is still present, so this request retains it at once. stopAllResolves() then
  // has to clear a request with a fallback as well as one without.
  resolver->resolveURL(url(kSystemURL), 5.0, systemWithFallback());
  resolver->stopAllResolves();
  EXPECT_TRUE(resolver->actualURLToResolveInfoMap().empty());
  EXPECT_EQ(resolver->timeoutQueue()->scheduledBlocksCount(), 0u);
  runUntil(10);
  // The single report is the one made before the stops; by 10 all the stopped limits would have
  // passed.
  EXPECT_EQ(recorder->reports().size(), 1u);
}

TEST_F(DeviceResolver, NothingRunsOnceTheResolverIsGone) {
  // Let go of from inside a report, with another request pending: the
  // resolver lives to the end of the run-loop pass, then nothing of it runs.
  resolver->resolveURL(url("dnssd://QX%20Lab._scanner._tcp.local./?bidi"), 5.0);
  // Due one second after the first request. It would give a second report if its timer outlived
  // the resolver.
  resolver->resolveURL(url("dnssd://QX%20Den._scanner._tcp.local./?bidi"), 6.0);
  // Drops the last reference held by the test while the resolver is still inside its own callback.
  recorder->onNotResolved = [&](SHICDeviceResolver&, const Url&) { resolver.reset(); };
  std::weak_ptr<SHICDeviceResolver> weak = resolver;
  runUntil(30);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(recorder->reports().size(), 1u);
  EXPECT_FALSE(resolver);
}

}  // namespace

// Service descriptions: creation, derived values, identity, archive and the
// device-name refresh.
#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMTestDevice.h"
#include "core/modelinfo/tests/DMModelInfoTables.h"
#include "core/runtime/ADMObjectCache.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "foundation/clock.h"
#include "foundation/property_list.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Gives access to members that the tests reach through the Imp type, such as serviceSpec() and
// setServiceState(). The result shares ownership with the argument and is null when the argument
// is null or of another type, so a failed creation shows up at the caller's ASSERT_TRUE.
std::shared_ptr<ADMServiceInfoImp> imp(const std::shared_ptr<ADMServiceInfo>& info) {
  return std::dynamic_pointer_cast<ADMServiceInfoImp>(info);
}

TEST(ADMServiceInfo, CreationFromSpecsAndURIs) {
  // The factory accepts an empty dictionary and fills in two defaults, whereas initWithSpec, asked
  // below with the same dictionary, returns null. Code that needs the defaults has to go through
  // the factory.
  auto empty = imp(ADMServiceInfo::serviceInfoWithSpec(Dictionary{}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(Value(empty->serviceSpec()),
            Value(Dictionary{{"DMSkipReachabilityCheckKey", true}, {"deviceClass", "com.qx.printer"}}));
  EXPECT_FALSE(ADMServiceInfoImp::initWithSpec(Dictionary{}));

  struct Case {
    Dictionary serviceSpec;
    const char* deviceClass;
  };
  // A device class given in the dictionary wins over one derived from the service name: "Scan"
  // alone yields the scanner class, but "Scan" with "com.qx.fax" stays a fax.
  const Case classes[] = {
      {{{"serviceName", "Scan"}}, "com.qx.scanner"},
      {{{"serviceName", "QX-Plenar"}}, "com.qx.scanner"},
      {{{"serviceName", "PRINT"}}, "com.qx.printer"},
      {{{"serviceName", "Scan"}, {"deviceClass", "com.qx.fax"}}, "com.qx.fax"},
  };
  for (const Case& c : classes)
    EXPECT_EQ(ADMServiceInfo::serviceInfoWithSpec(c.serviceSpec)->deviceClass(), c.deviceClass) << Value(c.serviceSpec).description();

  {
    DMLogCapture log;
    EXPECT_FALSE(ADMServiceInfo::serviceInfoWithURI(std::string("usb://QX")));
    EXPECT_EQ(log.count("ServiceInfo: service info cannot be created with invalid URI 'usb://QX'."), 1u);
  }
  // The URI refused just above is accepted once an IO provider comes with it. It is kept as
  // written, and no connectionType appears because the text has no model to take apart.
  auto provided = imp(ADMServiceInfo::serviceInfoWithURI(std::string("usb://QX"), std::make_shared<DMTestIOProvider>()));
  ASSERT_TRUE(provided);
  EXPECT_EQ(provided->serviceSpec().get("URI"), Value("usb://QX"));
  EXPECT_FALSE(provided->serviceSpec().find("connectionType"));

  // Host, path and query become vendor, model and serial number. The scheme is recorded twice: as
  // "USB" in the connection type and, as written, under URIScheme in the parameters.
  auto usb = ADMServiceInfo::serviceInfoWithURI(std::string("usb://QX/Model?serial=S1"));
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->connectionType(), "USB");
  EXPECT_EQ(usb->vendorName(), "QX");
  EXPECT_EQ(usb->modelName(), "Model");
  EXPECT_EQ(Value(usb->connectionParams()), Value(Dictionary{{"SerialNumber", "S1"}, {"URIScheme", "usb"}}));
  EXPECT_EQ(usb->uri(), "usb://QX/Model?serial=S1");
  EXPECT_EQ(usb->serviceState(), kDMServiceStateUnknown);
  EXPECT_FALSE(ADMServiceInfo::serviceInfoWithURI(std::nullopt));

  // The opposite direction: with no URI in the dictionary, one is built from the connection type
  // and the address. It must also turn up in the service dictionary, since that is what gets
  // archived and copied.
  auto ip = imp(ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{"connectionType", "IP"}, {"params", Dictionary{{"IPAddress", "10.0.0.5"}}}}));
  EXPECT_EQ(ip->uri(), "socket://10.0.0.5/?bidi");
  EXPECT_EQ(ip->serviceSpec().get("URI"), Value("socket://10.0.0.5/?bidi"));
  // The address that was enough for an IP service gives no URI for these two types. The
  // description itself is still created, or the call to uri() would go through a null pointer.
  for (const char* type : {"IPP", "LPD"})
    EXPECT_FALSE(ADMServiceInfo::serviceInfoWithSpec(
                     Dictionary{{"connectionType", type}, {"params", Dictionary{{"IPAddress", "10.0.0.5"}}}})
                     ->uri())
        << type;

  // A type counts as a network type by its exact name, so "QXIP" does not pass for "IP", and a
  // missing type counts as none.
  for (auto [type, network] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"LPD", true}, {"IP", true}, {"IPP", true}, {"Rendezvous", true}, {"USB", false}, {"Bluetooth", false},
           {"QXIP", false}, {std::nullopt, false}})
    EXPECT_EQ(ADMServiceInfo::isNetworkConnectionType(type), network) << type.value_or("nil");

  EXPECT_TRUE(ADMServiceInfo::serviceInfoWithURI(std::string("usb://QX/X%20riousbPrint"))->shouldForceLegacyDeviceIDPath());
  EXPECT_FALSE(usb->shouldForceLegacyDeviceIDPath());
}

// The supported device classes are the class nodes of the model's record in
// the core table; models without them, and descriptions without a model,
// support none.
class ServiceInfoModels : public dmtest::ModelInfoTables {
 protected:
  // The record keys are lower case while the tests ask for "Model 5000", so a hit depends on the
  // lookup folding case. The "default" record answers for models without a record of their own; it
  // carries a vendor name but no device classes.
  void SetUp() override {
    using dmtest::xml;
    installCore({
        {"modelname", "model 5000",
         xml("<Model><SupportedDeviceClasses><com.qx.scanner/><com.qx.printer/></SupportedDeviceClasses></Model>")},
        {"modelname", "model 6000", xml("<Model><SupportedDeviceClasses/></Model>")},
        {"modelname", "default", xml("<Model><Information><VendorName>Default</VendorName></Information></Model>")},
    });
  }
};

TEST_F(ServiceInfoModels, SupportedDeviceClassesAreTheClassNodesOfTheModelsRecord) {
  const struct {
    std::optional<std::string> model;
    std::vector<std::string> classes;
  } cases[] = {
      {"Model 5000", {"com.qx.scanner", "com.qx.printer"}},
      {"Model 6000", {}},      // an empty list
      {"Model 7000", {}},      // the default record has none
      {std::nullopt, {}},      // no model, no model information
  };
  // The vectors are compared in order, so the classes must come back in the order of their nodes:
  // scanner before printer for "Model 5000".
  for (const auto& c : cases) {
    Dictionary serviceSpec{{kConnectionTypeProp, "Rendezvous"}};
    // For the row without a model the key is left out altogether, which is a different case from a
    // model name that finds no record.
    if (c.model) serviceSpec.set(kModelNameProp, *c.model);
    auto info = ADMServiceInfo::serviceInfoWithSpec(serviceSpec);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->supportedDeviceClasses(), c.classes) << c.model.value_or("(no model)");
  }
  // Guards the empty results above against a false pass: an empty class list would also come from
  // a table that was never consulted. The vendor name "Default" can be had from the installed
  // record, so "Model 7000" did reach it.
  EXPECT_EQ(ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kModelNameProp, "Model 7000"}})->vendorName(), "Default")
      << "the description reads the table it was given";
}

TEST(ADMServiceInfo, IdentityHashAndSets) {
  // The URIs of a and b differ in case alone, and b adds a device class; neither may affect
  // identity. c has the URI of a but no service name, which is enough to make it another service.
  auto a = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"URI", "socket://10.0.0.5/?bidi"}, {"serviceName", "PRINT"}});
  auto b = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"URI", "SOCKET://10.0.0.5/?BIDI"}, {"serviceName", "PRINT"},
                                                          {"deviceClass", "com.qx.scanner"}});
  auto c = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"URI", "socket://10.0.0.5/?bidi"}});
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->hash(), b->hash()) << "equal descriptions hash alike, whatever their case or device class";
  EXPECT_NE(a->hash(), 0u);
  EXPECT_FALSE(a->isEqual(c.get())) << "PRINT and no service name";
  EXPECT_FALSE(a->isEqual(nullptr));
  // Uses the hash and equality functors together, as a container does: a and b fall into one entry
  // and c takes the second, hence 2. Were equal descriptions to hash differently, the set could
  // keep both.
  std::unordered_set<std::shared_ptr<ADMServiceInfo>, ADMServiceInfoHash, ADMServiceInfoEqual> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
  // Without a URI the hash is 0 even though a service name is present, so the non-zero check on a
  // shows that its URI enters the hash.
  EXPECT_EQ(ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"serviceName", "PRINT"}})->hash(), 0u);

  // Keeps the connection type fixed so that the rows below vary in model name and parameters
  // alone.
  auto model = [](const char* name, Dictionary params) {
    return ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{"modelName", name}, {"connectionType", "IP"}, {"params", std::move(params)}});
  };
  struct Case {
    std::shared_ptr<ADMServiceInfo> x, y;
    bool same;
  };
  const Case devices[] = {
      {model("X 500", {}), model("X 500 series", {}), true},
      {model("X 500", {{"AllIPAddresses", Array{"10.0.0.5"}}}), model("X 500", {}), false},
      {model("X 500", {{"AllIPAddresses", Array{"10.0.0.5", "10.0.0.6"}}}),
       model("X 500", {{"AllIPAddresses", Array{"10.0.0.6"}}}), true},
      {model("X 500", {{"SerialNumber", "A"}}), model("X 500", {{"SerialNumber", "B"}}), false},
      {model("X 500", {{"MACAddress", "A"}}), model("X 500", {{"MACAddress", "A"}}), true},
      {model("X 500", {}), model("Y 9", {}), false},
  };
  for (const Case& d : devices) EXPECT_EQ(d.x->isEqualToDeviceInfo(d.y.get()), d.same) << d.x->modelName().value();
}

TEST(ADMServiceInfo, CopiesAndArchives) {
  auto info = ADMServiceInfo::serviceInfoWithURI(std::string("usb://QX/Model?serial=S1"));
  // Held by a local variable until the test ends, so the copy's empty delegate cannot be explained
  // by the delegate having died.
  auto delegate = std::make_shared<ADMServiceInfoDelegate>();
  info->setDelegate(delegate);
  // Moves the state away from its initial value; otherwise the copy's Unknown state would not show
  // that a copy leaves the state behind. What a copy does take over is the whole service
  // dictionary.
  imp(info)->setServiceState(kDMServiceStateAvailable);
  auto copy = info->copy();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, info);
  EXPECT_TRUE(copy->isEqual(info.get()));
  EXPECT_EQ(copy->serviceState(), kDMServiceStateUnknown);
  EXPECT_FALSE(copy->delegate());
  EXPECT_EQ(Value(imp(copy)->serviceSpec()), Value(imp(info)->serviceSpec()));

  // The archive is a binary property list of the service dictionary: any party reads it.
  Dictionary serviceSpec{{"URI", "socket://10.0.0.5/?bidi"}, {"deviceName", "Büro"}, {"shouldUpdateDeviceName", true}};
  // The name holds a letter outside ASCII, so the round trip also covers text encoding.
  auto original = imp(ADMServiceInfoImp::initWithSpec(serviceSpec));
  std::optional<foundation::Data> archive = original->dataRepresentation();
  ASSERT_TRUE(archive);
  EXPECT_EQ(std::string(archive->begin(), archive->begin() + 8), "bplist00");
  // Read with the general property list reader rather than by the class itself, so a private
  // format that only the class understands would fail here.
  auto read = foundation::readPropertyList(*archive);
  ASSERT_TRUE(read && read->isDictionary());
  EXPECT_EQ(*read, Value(original->serviceSpec()));
  auto back = imp(ADMServiceInfo::serviceInfoWithData(archive));
  Dictionary expected = original->serviceSpec();
  // Reading an archive through the factory sets this key, so the expected dictionary is the
  // original's plus the key; all else must come back unchanged.
  expected.set("DMSkipReachabilityCheckKey", true);
  EXPECT_EQ(Value(back->serviceSpec()), Value(expected));
  EXPECT_TRUE(back->shouldUpdateDeviceName());

  // Begins with the eight header bytes of a real archive, so checking the header alone would not
  // be enough to refuse it.
  const std::string notAnArchive = "bplist00 but broken";
  EXPECT_FALSE(ADMServiceInfo::serviceInfoWithData(foundation::Data(notAnArchive.begin(), notAnArchive.end())));
  auto list = foundation::writePropertyList(Value(Array{"a"}), foundation::PropertyListFormat::Binary);
  EXPECT_FALSE(ADMServiceInfo::serviceInfoWithData(list)) << "an archive of no dictionary";
  EXPECT_FALSE(ADMServiceInfo::serviceInfoWithData(std::nullopt));
  // For the same broken bytes the factory returns null but initWithData returns a blank
  // description. Callers of initWithData cannot detect a failed read by testing the pointer.
  auto blank = ADMServiceInfoImp::initWithData(foundation::Data(notAnArchive.begin(), notAnArchive.end()));
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->serviceSpec().empty());
}

TEST(ADMServiceInfo, DeviceObjectAndCache) {
  // The state of the test device is shared by the whole process, so settings left by an earlier
  // test have to be cleared before a device is asked for.
  DMTestDeviceState::shared().reset();
  auto info = imp(ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"connectionType", "IP"}},
                                                      std::make_shared<DMTestIOProvider>()));
  EXPECT_EQ(info->deviceName(), "Office 100 Series");  // from the device, then kept in the service dictionary
  EXPECT_EQ(info->serviceSpec().get("deviceName"), Value("Office 100 Series"));
  EXPECT_EQ(info->serviceState(), kDMServiceStateAvailable) << "a located device makes the service available";
  EXPECT_TRUE(info->isReachable());

  // The second description has the same dictionary as the first; the absent device is the one
  // difference. A failed lookup leaves the state Unknown rather than Unavailable.
  DMTestDeviceState::shared().present = false;
  auto absent = imp(ADMServiceInfo::serviceInfoWithSpec(Dictionary{{"connectionType", "IP"}},
                                                        std::make_shared<DMTestIOProvider>()));
  EXPECT_FALSE(absent->device());
  EXPECT_FALSE(absent->isReachable());
  EXPECT_EQ(absent->serviceState(), kDMServiceStateUnknown);
  DMTestDeviceState::shared().reset();

  auto cache = info->cache();
  ASSERT_TRUE(cache);
  // One description hands out the same cache each time, while two descriptions keep separate
  // caches even when created from equal dictionaries.
  EXPECT_EQ(info->cache(), cache);
  EXPECT_NE(absent->cache(), cache);
}

// Turns the main run loop, one pass at a time, until the predicate holds or
// the real-time limit passes; unlike runMainLoopUntil it needs no timer, so
// it works while a controllable clock stands still.
bool pumpMainLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The limit is measured on the steady clock because a manual clock that stands still would never
  // reach it. The function turns the main run loop itself, so it has to be called on the main
  // thread.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // The empty block is due at once, whatever the current clock shows. The limit date in the
    // distant past keeps the pass from waiting for input, and the short sleep gives the update
    // queue's thread time to work.
    foundation::RunLoop::main()->performAfterDelay(0, [] {});
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The refresh runs on the update queue's thread; observers of "deviceName"
// hear of the change on the thread that owns the description.
TEST(ADMServiceInfo, NameRefreshNotifiesObserversOnTheOwnersThread) {
  DMTestDeviceState::shared().reset();
  // Installed before the description exists, so the refresh interval is measured on this clock and
  // the test can cross it without waiting.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000), false);
  foundation::setCurrentClock(clock);
  {
    // The dictionary already holds the name the test device reports, so the first change to be
    // seen is the rename below. The enclosing block ends the observation and the description
    // before the clock is put back.
    auto info = imp(ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{"connectionType", "IP"}, {"deviceName", "Office 100 Series"}}, std::make_shared<DMTestIOProvider>()));
    std::vector<std::thread::id> threads;
    std::vector<std::string> names;
    // The observer writes to the two vectors by reference. The observation is declared after them
    // and is therefore destroyed first.
    auto observation = info->observe("deviceName", foundation::ObservingOptions::New, [&](const foundation::KeyValueChange& change) {
      threads.push_back(std::this_thread::get_id());
      names.push_back(change.newValue.stringValue());
    });
    info->setShouldUpdateDeviceName(true);  // arms the refresh on this thread
    {
      // The refresh reads the name on the update queue's thread, so it is changed under the lock.
      std::lock_guard guard(DMTestDeviceState::shared().lock);
      DMTestDeviceState::shared().name = "Front Desk";
    }
    // Brackets the interval: nothing may arrive after 29 s, and the change must arrive at 29 + 1.5
    // = 30.5 s. The negative check spends just 100 ms of real time, since the manual clock does
    // not move meanwhile.
    clock->advance(29);
    EXPECT_FALSE(pumpMainLoopUntil([&] { return !names.empty(); }, std::chrono::milliseconds(100)));
    clock->advance(1.5);
    ASSERT_TRUE(pumpMainLoopUntil([&] { return !names.empty(); }));
    EXPECT_EQ(names, std::vector<std::string>{"Front Desk"});
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(info->deviceName(), "Front Desk");

    // Switched off, the refresh stops.
    info->setShouldUpdateDeviceName(false);
    {
      std::lock_guard guard(DMTestDeviceState::shared().lock);
      DMTestDeviceState::shared().name = "Back Office";
    }
    // 31 s is more than the whole interval, so a refresh still armed would have reported "Back
    // Office" by now.
    clock->advance(31);
    EXPECT_FALSE(pumpMainLoopUntil([&] { return names.size() > 1; }, std::chrono::milliseconds(100)));
  }
  foundation::setCurrentClock(nullptr);
  DMTestDeviceState::shared().reset();
}

}  // namespace

// The "Rendezvous" plug-in's discovery session through Core's discovery,
// against a private avahi-daemon (testsupport::AvahiDaemon) to which the
// test publishes services through libavahi-client.
#include "coreplugins/Rendezvous/ADMRendezvousServiceDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/DMServiceKeys.h"
#include "coreplugins/tests/discovery_events.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;

namespace {

// Publishes one service through the daemon, until withdrawn.
class Publisher {
 public:
  Publisher() {
    poll_ = avahi_threaded_poll_new();
    int error = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), static_cast<AvahiClientFlags>(0), nullptr, nullptr,
                               &error);
    if (client_) avahi_threaded_poll_start(poll_);
  }
  ~Publisher() {
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }
  bool publish(const std::string& name, const std::string& type, int port, const std::vector<std::string>& txt) {
    if (!client_) return false;
    avahi_threaded_poll_lock(poll_);
    group_ = avahi_entry_group_new(client_, &Publisher::changed, this);
    AvahiStringList* list = nullptr;
    for (const auto& entry : txt) list = avahi_string_list_add(list, entry.c_str());
    bool ok = group_ &&
              avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                   static_cast<AvahiPublishFlags>(0), name.c_str(), type.c_str(),
                                                   nullptr, nullptr, static_cast<uint16_t>(port), list) == 0 &&
              avahi_entry_group_commit(group_) == 0;
    avahi_string_list_free(list);
    avahi_threaded_poll_unlock(poll_);
    return ok && testsupport::waitUntil([&] { return established_.load(); }, std::chrono::seconds(10));
  }
  void withdraw() {
    avahi_threaded_poll_lock(poll_);
    avahi_entry_group_reset(group_);
    avahi_threaded_poll_unlock(poll_);
  }

 private:
  static void changed(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) static_cast<Publisher*>(userdata)->established_ = true;
  }
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::atomic<bool> established_{false};
};

std::shared_ptr<ADMBaseDiscovery> ippDiscovery(const std::shared_ptr<DMDiscoveryEvents>& events) {
  auto discovery = ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{"IPP"});
  discovery->setParameters(Dictionary{{kDMSkipReachabilityCheckProp, false}});
  discovery->setDelegate(events);
  return discovery;
}

const std::vector<std::string> kRendezvous{kRendezvousConnectionType};

TEST(RendezvousDiscovery, FindsAPublishedServiceOfTheMakerAndItsWithdrawal) {
  testsupport::AvahiDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  Publisher ours, theirs;
  ASSERT_TRUE(ours.publish("QX Office 100", "_ipp._tcp", 6310,
                           {"usb_MFG=QX", "usb_MDL=Office 100", "SN=CN7", "rp=ipp/print"}));
  ASSERT_TRUE(theirs.publish("Acme Z", "_ipp._tcp", 6311, {"usb_MFG=Acme", "usb_MDL=Z"}));
  auto events = std::make_shared<DMDiscoveryEvents>();
  auto discovery = ippDiscovery(events);

  auto found = discovery->performDiscoveryForConnectionTypes(kRendezvous, 1.0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);  // only the maker's
  const auto& service = found->front();
  EXPECT_EQ(service->connectionType(), "Rendezvous");
  EXPECT_EQ(service->deviceName(), "QX Office 100");
  EXPECT_EQ(service->vendorName(), "QX");
  EXPECT_EQ(service->modelName(), "Office 100");
  Dictionary params = service->connectionParams();
  EXPECT_EQ(params.get(kBonjourServiceNameParam).stringValue(), "QX Office 100");
  EXPECT_EQ(params.get(kBonjourServiceTypeParam).stringValue(), "_ipp._tcp.");
  EXPECT_EQ(params.get(kBonjourServiceDomainParam).stringValue(), "local.");
  EXPECT_EQ(params.get(kSerialNumberParam).stringValue(), "CN7");
  EXPECT_EQ(params.get(kIPPortParam).integerValue(), 6310);
  EXPECT_EQ(params.get("BonjourServiceTXTRecord")["rp"].stringValue(), "ipp/print");
  EXPECT_FALSE(params.get(kIPAddressParam).stringValue().empty());

  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  events->clear();
  discovery->scheduleDiscoveryForConnectionTypes(kRendezvous);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return !events->found().empty(); }));
  ours.withdraw();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->removed().size() == 1; }));
  EXPECT_EQ(events->removed().front()->deviceName(), "QX Office 100");
  discovery->invalidate();
}

TEST(RendezvousDiscovery, WithoutADaemonTheSessionDoesNotStartAndSaysWhy) {
  testsupport::TempDir folder("qx-no-bus");
  testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder / "none");
  DMLogCapture log("errors");
  auto discovery = ippDiscovery(std::make_shared<DMDiscoveryEvents>());
  auto found = discovery->performDiscoveryForConnectionTypes(kRendezvous, 0.05);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  std::size_t why = 0;
  for (const auto& line : log.messages())
    why += line.starts_with("Rendezvous discovery: no DNS-SD daemon to ask for 'IPP' services: ");
  EXPECT_EQ(why, 1u);
}

TEST(DMRendezvousSettings, TypesPerChannelNameFromTheEnvironment) {
  EXPECT_EQ(DMRendezvousSettings::fromEnvironment().types.at("Embedded Web Server"),
            std::vector<std::string>{"_http._tcp"});
  testsupport::ScopedEnv types("QX_DMF_RENDEZVOUS_TYPES", "Print=_pdl-datastream._tcp,_printer._tcp;Bad;Scan=");
  auto settings = DMRendezvousSettings::fromEnvironment();
  EXPECT_EQ(settings.types.at("Print"), (std::vector<std::string>{"_pdl-datastream._tcp", "_printer._tcp"}));
  EXPECT_TRUE(settings.types.at("Scan").empty());
  EXPECT_FALSE(settings.types.contains("IPP"));
}

}  // namespace

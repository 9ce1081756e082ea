// The shared discovery thread, the session and provider bases, and SNMP
// sessions against a real snmpd. Each test runs in its own process (ctest),
// so "no shared thread yet" and "first SNMP open" are real.
#include "core/device/ADMDiscoveryThread.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/device/ADMServiceDiscoveryBase.h"
#include "core/device/DMServiceKeys.h"
#include "testsupport/snmp_agent.h"

namespace {

struct Probe {
  std::shared_ptr<foundation::RunLoop> ranOn;
  std::thread::id thread;
  int calls = 0;
};

void record(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  probe->ranOn = foundation::RunLoop::current();
  probe->thread = std::this_thread::get_id();
  ++probe->calls;
}

TEST(ADMDiscoveryThread, ActionsRunOnTheThreadThenOnTheCallerOnceItEnded) {
  auto thread = ADMDiscoveryThread::initThread();
  ASSERT_TRUE(thread);
  auto loop = thread->runLoop();
  ASSERT_TRUE(loop);  // in place when the thread is handed out

  Probe probe;
  thread->performAction(&record, &probe);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.ranOn, loop);
  EXPECT_NE(probe.thread, std::this_thread::get_id());

  // Several callers: each action runs once, one at a time, on the thread.
  std::atomic<int> inside{0}, overlap{0}, total{0};
  struct Shared { std::atomic<int>* inside; std::atomic<int>* overlap; std::atomic<int>* total; } shared{&inside, &overlap, &total};
  auto action = [](void* a) {
    auto* s = static_cast<Shared*>(a);
    if (s->inside->fetch_add(1) != 0) s->overlap->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    s->inside->fetch_sub(1);
    s->total->fetch_add(1);
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] { for (int j = 0; j < 25; ++j) thread->performAction(action, &shared); });
  for (auto& c : callers) c.join();
  EXPECT_EQ(total.load(), 100);
  EXPECT_EQ(overlap.load(), 0);

  // No function: nothing happens.
  thread->performAction(nullptr, &probe);
  EXPECT_EQ(probe.calls, 1);

  thread->stop();
  EXPECT_FALSE(thread->runLoop());
  Probe after;
  thread->performAction(&record, &after);
  EXPECT_EQ(after.calls, 1);
  EXPECT_EQ(after.thread, std::this_thread::get_id());
}

// An action that itself asks for an action: on the thread it runs at once
// instead of waiting for a run loop that is busy running its caller.
TEST(ADMDiscoveryThread, ActionFromTheThreadItselfRunsAtOnce) {
  auto thread = ADMDiscoveryThread::initThread();
  ASSERT_TRUE(thread);
  struct Nested { ADMDiscoveryThread* thread; Probe inner; } nested{thread.get(), {}};
  thread->performAction(
      [](void* a) {
        auto* n = static_cast<Nested*>(a);
        n->thread->performAction(&record, &n->inner);
      },
      &nested);
  EXPECT_EQ(nested.inner.calls, 1);
  EXPECT_EQ(nested.inner.ranOn, thread->runLoop());
  thread->stop();
}

class StubProvider final : public ADMDiscoveryProvider {
 public:
  int status = 0;
  int starts = 0, stops = 0, interrupts = 0;
  int startDiscovery(const std::optional<std::string>& name, const void* scope) override {
    ++starts;
    if (status == 0) initDiscovery(name, scope);
    return status;
  }
  int stopDiscovery() override { return ++stops, 0; }
  void willInterrupt() override { ++interrupts; }
};

struct Reports final : IDMServiceDiscoveryDelegate {
  int found = 0, gone = 0;
  void serviceDiscoveryDidFindService(IDMServiceDiscovery&, const std::shared_ptr<ADMServiceInfo>&) override { ++found; }
  void serviceDiscoveryDidDisappearService(IDMServiceDiscovery&, const std::shared_ptr<ADMServiceInfo>&) override {
    ++gone;
  }
};

TEST(ADMServiceDiscoveryBase, SharedThreadIsMadeByTheFirstProvider) {
  // No shared thread yet: lock takes nothing, actions do not run.
  EXPECT_EQ(ADMServiceDiscoveryBase::lock(), -1);
  EXPECT_EQ(ADMServiceDiscoveryBase::unlock(), -1);
  EXPECT_FALSE(ADMServiceDiscoveryBase::runloop());
  Probe probe;
  ADMServiceDiscoveryBase::performAction(&record, &probe);
  EXPECT_EQ(probe.calls, 0);

  ADMServiceDiscoveryBase session;
  EXPECT_FALSE(session.initWithServiceName("", "IP", {}));
  ASSERT_TRUE(session.initWithServiceName("Print", "IP", {}));
  auto provider = std::make_shared<StubProvider>();
  EXPECT_FALSE(provider->initWithParent(nullptr));
  ASSERT_TRUE(provider->initWithParent(&session));
  auto thread = ADMServiceDiscoveryBase::sharedThread();
  ASSERT_TRUE(thread);
  EXPECT_EQ(ADMServiceDiscoveryBase::runloop(), thread->runLoop());
  EXPECT_EQ(ADMServiceDiscoveryBase::lock(), 0);
  EXPECT_EQ(ADMServiceDiscoveryBase::unlock(), 0);
  ADMServiceDiscoveryBase::performAction(&record, &probe);
  EXPECT_EQ(probe.ranOn, thread->runLoop());

  // A second provider keeps the one thread.
  ADMServiceDiscoveryBase other;
  other.initWithServiceName("Scan", "IP", {});
  StubProvider second;
  second.initWithParent(&other);
  EXPECT_EQ(ADMServiceDiscoveryBase::sharedThread(), thread);
}

TEST(ADMServiceDiscoveryBase, StartsThroughItsProviderAndReportsToItsDelegate) {
  ADMServiceDiscoveryBase session;
  ASSERT_TRUE(session.initWithServiceName("Print", "IP", {{"k", foundation::Value("v")}}));
  std::optional<foundation::Dictionary> error;
  EXPECT_FALSE(session.startServiceDiscovery(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error->get(kDMErrorDescription).string(), "Invalid discovery implementor (nil).");
  EXPECT_EQ(error->get(kDMErrorCode).integer(), -1);

  auto provider = std::make_shared<StubProvider>();
  provider->initWithParent(&session);
  session.setDiscovery(provider);
  provider->status = 6;
  error.reset();
  EXPECT_FALSE(session.startServiceDiscovery(&error));
  EXPECT_EQ(*error->get(kDMErrorDescription).string(), "Failed to start service discovery.");
  EXPECT_EQ(error->get(kDMErrorCode).integer(), 6);
  EXPECT_FALSE(session.startServiceDiscovery(nullptr));

  provider->status = 0;
  error.reset();
  EXPECT_TRUE(session.startServiceDiscovery(&error));
  EXPECT_FALSE(error);
  EXPECT_EQ(provider->service(), "Print");

  Reports reports;
  session.announceService(nullptr, false);  // no delegate: nobody hears it
  session.setDelegate(&reports);
  session.announceService(nullptr, false);
  session.announceService(nullptr, true);
  EXPECT_EQ(reports.found, 1);
  EXPECT_EQ(reports.gone, 1);
  session.willInterrupt();
  session.stop();
  EXPECT_EQ(provider->interrupts, 1);
  EXPECT_EQ(provider->stops, 1);
}

TEST(ADMDiscoveryProvider, BaseOperationsAnswerTheirStatuses) {
  ADMServiceDiscoveryBase session;
  session.initWithServiceName("Print", "IP", {});
  ADMDiscoveryProvider provider;
  provider.initWithParent(&session);
  EXPECT_EQ(provider.parent(), &session);
  EXPECT_EQ(provider.startDiscovery("Print", nullptr), 1);
  EXPECT_EQ(provider.stopDiscovery(), 1);
  std::uint64_t length = 4;
  char buffer[4];
  EXPECT_EQ(provider.parameter("x", buffer, &length), 6);
  EXPECT_EQ(provider.parameter(nullptr, buffer, &length), 4);
  EXPECT_EQ(provider.parameter("x", buffer, nullptr), 4);
  EXPECT_EQ(provider.setParameter("x", buffer, 4), 6);
  EXPECT_EQ(provider.setParameter("x", buffer, 0), 4);
  EXPECT_EQ(provider.setParameter("x", nullptr, 4), 4);
  EXPECT_EQ(provider.initDiscovery("Scan", nullptr), 0);
  EXPECT_EQ(provider.initDiscovery(std::nullopt, nullptr), 1);
  EXPECT_EQ(provider.service(), "Scan");
  provider.resetDiscovery();
  EXPECT_FALSE(provider.service());
}

snmp_session sessionTemplate(const std::string& peer) {
  snmp_session session;
  snmp_sess_init(&session);
  session.version = SNMP_VERSION_2c;
  session.peername = const_cast<char*>(peer.c_str());
  session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
  session.community_len = 6;
  session.timeout = 500000;
  session.retries = 1;
  return session;
}

TEST(ADMSNMPUtils, FirstOpenRunsOnceEvenWhenItFailsLaterOpensDirectly) {
  testsupport::ScopedEnv noState("SNMP_PERSISTENT_DIR", "/tmp");
  std::string bad = "udp:no-such-host.invalid:161";
  auto badSession = sessionTemplate(bad);
  EXPECT_EQ(ADMSNMPUtils::openSNMPSession(&badSession), nullptr);
  EXPECT_EQ(ADMSNMPUtils::onceBlockOpensForTesting(), 1);

  testsupport::SnmpAgent agent({".1.3.6.1.2.1.1.5.0 octet_str \"qx-test\""});
  ASSERT_TRUE(agent.ok());
  std::string peer = "udp:127.0.0.1:" + std::to_string(agent.port());
  auto good = sessionTemplate(peer);
  void* handle = ADMSNMPUtils::openSNMPSession(&good);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ADMSNMPUtils::onceBlockOpensForTesting(), 1);

  // The handle is a working single session.
  oid name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, name, sizeof(name) / sizeof(oid));
  netsnmp_pdu* response = nullptr;
  ASSERT_EQ(snmp_sess_synch_response(handle, request, &response), STAT_SUCCESS);
  ASSERT_TRUE(response && response->variables && response->variables->type == ASN_OCTET_STR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(response->variables->val.string), response->variables->val_len),
            "qx-test");
  snmp_free_pdu(response);
  snmp_sess_close(handle);
}

}  // namespace

#include "core/device/ADMBaseDiscovery.h"

namespace {

TEST(ADMBaseDiscovery, ChannelNamesOfProtocols) {
  const std::pair<const char*, const char*> cases[] = {
      {"EWS", "Embedded Web Server"}, {"HDT", "Print"}, {"ZTN", "Print"}, {"PRINT", "Print"},
      {"VSTATUS", "Print"},           {"Scan", "Scan"}, {"print", "print"}, {"", ""},
  };
  for (const auto& [protocol, channel] : cases) EXPECT_EQ(ADMBaseDiscovery::channelNameForProtocol(protocol), channel);
}

}  // namespace

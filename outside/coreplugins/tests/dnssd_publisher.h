// Publishes services to a DNS-SD daemon (the tests' private avahi-daemon)
// through libavahi-client.
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// Publishes one service through the daemon, until withdrawn.
class DNSSDPublisher {
 public:
  // Sets up the client before the poll thread starts, so nothing can use it concurrently yet. With
  // no client the thread is not started, and publish answers false.
  DNSSDPublisher() {
    poll_ = avahi_threaded_poll_new();
    int error = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), static_cast<AvahiClientFlags>(0), nullptr, nullptr,
                               &error);
    if (client_) avahi_threaded_poll_start(poll_);
  }
  // The thread stops first, because its event loop works on the client. Freeing the client also
  // frees its entry groups, and the poll object goes last because the client was built on it.
  ~DNSSDPublisher() {
    avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }
  bool publish(const std::string& name, const std::string& type, int port, const std::vector<std::string>& txt) {
    if (!client_) return false;
    // The poll thread uses the same client, so calls from this thread need the lock.
    avahi_threaded_poll_lock(poll_);
    group_ = avahi_entry_group_new(client_, &DNSSDPublisher::changed, this);
    AvahiStringList* list = nullptr;
    // Each add returns the new head of the list, which has to be kept.
    for (const auto& entry : txt) list = avahi_string_list_add(list, entry.c_str());
    bool ok = group_ &&
              avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                   static_cast<AvahiPublishFlags>(0), name.c_str(), type.c_str(),
                                                   nullptr, nullptr, static_cast<uint16_t>(port), list) == 0 &&
              avahi_entry_group_commit(group_) == 0;
    avahi_string_list_free(list);
    avahi_threaded_poll_unlock(poll_);
    // Waits with the lock released, since the poll thread needs it to deliver the state change.
    // Committing only starts the registration; the service counts as published once the group is
    // established.
    return ok && testsupport::waitUntil([&] { return established_.load(); }, std::chrono::seconds(10));
  }
  // Needs the group made by publish. The reset takes its services back but keeps the group itself.
  void withdraw() {
    avahi_threaded_poll_lock(poll_);
    avahi_entry_group_reset(group_);
    avahi_threaded_poll_unlock(poll_);
  }

 private:
  // Runs on the poll thread, which is why the flag is atomic.
  static void changed(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) static_cast<DNSSDPublisher*>(userdata)->established_ = true;
  }
  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  AvahiEntryGroup* group_ = nullptr;
  std::atomic<bool> established_{false};
};

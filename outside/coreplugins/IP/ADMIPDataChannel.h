// The "IP" plug-in's data channel and its connection provider: a TCP
// connection to the service's address ("IPAddress" or "HostName") at
// "IPPort", or at the port of the channel name (QX_DMF_IP_CHANNEL_PORTS).
// Synchronous transfers run on the calling thread, waiting on the socket in
// a private run-loop mode; scheduled transfers run on the provider's worker,
// which sleeps in its own run loop until the socket is ready, a ticket's
// time limit passes or the provider wakes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDuplexDataChannelBase.h"
#include "coreplugins/Transport/DMTransportConnection.h"
#include "foundation/run_loop_source.h"
#include "foundation/timer.h"

inline constexpr const char* kDMChannelTypeIP = "DMChannelTypeIP";
// A status of a socket error other than the peer's close (code 6).
inline constexpr std::int32_t kDMIPSocketError = -36;
// A transfer given up by the delegate's cancel question (code 6).
inline constexpr std::int32_t kDMIPCanceled = -128;

// The port of a channel name from the setting QX_DMF_IP_CHANNEL_PORTS
// ("Name=port" entries separated by ";"), by default "Print" 9100, "IPP"
// 631 and "Embedded Web Server" 80.
std::optional<int> DMIPPortForChannelName(const std::string& channelName);

class ADMIPConnectionProvider final : public ADMConnectionProvider {
 public:
  static constexpr std::uint64_t kPacketSize = 64 * 1024;

  ~ADMIPConnectionProvider() override;
  void setEndpoint(std::string host, int port, double openTimeout);

  std::string channelType() const override { return kDMChannelTypeIP; }
  bool isOpen() const override;
  std::int32_t performOpen() override;
  std::int32_t performClose() override;
  std::int32_t performRead() override;
  std::int32_t performWrite() override;
  void ticketFilled(ADMConnectionProviderAsyncTicket& ticket) override;
  void signalForStop() override;
  void* run() override;

 private:
  // Moves what the socket takes now; 1 while the ticket must wait for the
  // socket, else its final status (0 also after each block of a read that
  // takes what arrives, and after each packet of a scheduled read).
  std::int32_t step(ADMConnectionProviderAsyncTicket& ticket, bool isRead, int fd);
  std::int32_t transferOnCallingThread(ADMConnectionProviderAsyncTicket& ticket, bool isRead);
  // Works on a ticket meant for the worker; true while it stays busy.
  bool serve(ADMConnectionProviderAsyncTicket& ticket, bool isRead, int fd);
  std::int32_t cancelStatus() const;
  void wakeWorker();

  std::string host_;
  int port_ = 0;
  double openTimeout_ = 30.0;
  DMTransportConnection<int> socket_{-1};
  std::mutex wakeLock_;
  std::shared_ptr<foundation::RunLoopSource> wake_;
};

class ADMIPDataChannel final : public ADMDuplexDataChannelBase {
 public:
  // -12 when neither the service nor the channel name gives a port.
  std::int32_t createAndOpenProviderWithTimeout(double seconds) override;
};

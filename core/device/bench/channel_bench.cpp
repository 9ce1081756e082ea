// Throughput of an "IP" data channel over loopback against plain socket
// calls on the same machine in the same run: synchronous 64 KiB writes, and
// a scheduled read delivered on a run loop, in alternating rounds. (--smoke:
// 8 MiB, no goals.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "testsupport/scripted_tcp_server.h"

using Server = testsupport::ScriptedTcpServer;
using Clock = std::chrono::steady_clock;

namespace {

// Times four kinds of transfer over loopback, each against its own scripted server: a channel
// write, a plain send, a channel read and a plain recv. Each transfer function connects first and
// starts the clock afterwards, so setup is not measured, and gives back seconds or a negative
// number. main runs one of each per round, sums the seconds and prints rates and ratios; a
// negative result ends the run with exit code 1.
constexpr std::size_t kBlock = 64 * 1024;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// Gives null both when no channel can be made and when it does not open, so callers have one check
// to make.
std::shared_ptr<IDMDuplexDataChannelBase> channelTo(const Server& server) {
  auto info = ADMServiceInfo::serviceInfoWithURI("socket://127.0.0.1:" + std::to_string(server.port()) + "/?bidi");
  auto channel = ADMDataChannelFactory::create()->newDuplexDataChannelWithServiceInfo(info, std::string("Print"));
  if (!channel || !channel->open()) return nullptr;
  return channel;
}

class Counter final : public ADMDuplexDataChannelDelegate {
 public:
  // The mask names the three callbacks overridden below; keep the two in step when adding one.
  unsigned answeredOperations() const override { return kDidReadDataBlock | kDidFinishReadData | kDidFailWithError; }
  void dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const foundation::Data& block) override {
    received += block.size();
  }
  void dataChannelDidFinishReadData(ADMDuplexDataChannel&) override { done = true; }
  void dataChannelDidFailWithError(ADMDuplexDataChannel&, const foundation::Dictionary&) override {
    // A failure also sets done, or the wait loop in channelRead would never end.
    done = failed = true;
  }
  std::uint64_t received = 0;
  bool done = false, failed = false;
};

// One round of each kind; seconds, or a negative number when it failed.
double channelWrite(std::uint64_t total, const foundation::Data& block) {
  Server sink({Server::expectCount(total)});
  auto channel = channelTo(sink);
  if (!channel) return std::fprintf(stderr, "channel_bench: the channel does not open\n"), -1;
  auto start = Clock::now();
  // Counts whole blocks, so total must be a multiple of kBlock or more than total would be sent. A
  // full round of 32 MiB makes 512 writes, a smoke round of 1 MiB makes 16.
  for (std::uint64_t sent = 0; sent < total; sent += kBlock)
    if (!channel->writeData(&block, 30, nullptr)) return std::fprintf(stderr, "channel_bench: a write failed\n"), -1;
  // The clock stops when the sink has its bytes, not when the last write returns; data still in
  // socket buffers would otherwise look delivered.
  if (!sink.waitForSteps(1, 120000)) return -1;
  double elapsed = seconds(start);
  channel->close();
  return elapsed;
}

double plainWrite(std::uint64_t total, const foundation::Data& block) {
  Server sink({Server::expectCount(total)});
  int fd = connectTo(sink.port());
  if (fd < 0) return -1;
  auto start = Clock::now();
  for (std::uint64_t sent = 0; sent < total;) {
    // send may take less than a block, so the loop adds what it took. MSG_NOSIGNAL turns a closed
    // peer into an error return instead of a SIGPIPE that ends the process.
    ssize_t n = ::send(fd, block.data(), kBlock, MSG_NOSIGNAL);
    if (n <= 0) return ::close(fd), -1;
    sent += static_cast<std::uint64_t>(n);
  }
  if (!sink.waitForSteps(1, 120000)) return ::close(fd), -1;
  double elapsed = seconds(start);
  ::close(fd);
  return elapsed;
}

double channelRead(std::uint64_t total) {
  Server source({Server::sendCount(total)});
  auto channel = channelTo(source);
  if (!channel) return -1;
  auto counter = std::make_shared<Counter>();
  channel->setDelegate(counter);
  auto loop = foundation::RunLoop::current();
  // The delegate and the run loop are set before the read is scheduled, so that its first block
  // already has somewhere to go.
  channel->scheduleInRunLoop(loop, foundation::kDefaultRunLoopMode);
  auto start = Clock::now();
  if (!channel->scheduleReadDataOfLength(total, 120)) return -1;
  while (!counter->done)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(1), true);
  double elapsed = seconds(start);
  if (counter->failed || counter->received != total) return std::fprintf(stderr, "channel_bench: the read failed\n"), -1;
  channel->close();
  return elapsed;
}

double plainRead(std::uint64_t total) {
  Server source({Server::sendCount(total)});
  int fd = connectTo(source.port());
  if (fd < 0) return -1;
  std::uint8_t buffer[kBlock];
  auto start = Clock::now();
  for (std::uint64_t got = 0; got < total;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return ::close(fd), -1;
    got += static_cast<std::uint64_t>(n);
  }
  double elapsed = seconds(start);
  ::close(fd);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = argc > 1 && !std::strcmp(argv[1], "--smoke");
  const std::uint64_t total = (smoke ? 8ull : 256ull) << 20;
  // Alternating rounds, so that a change of the machine's load meanwhile
  // weighs on both sides alike.
  constexpr int kRounds = 8;
  // 256 MiB gives 32 MiB a round and 8 MiB gives 1 MiB, both whole multiples of kBlock, as
  // channelWrite needs.
  const std::uint64_t round = total / kRounds;
  foundation::Data block(kBlock, 0x5a);

  double ourWrite = 0, theirWrite = 0, ourRead = 0, theirRead = 0;
  for (int i = 0; i < kRounds; ++i) {
    // A braced list is evaluated from left to right, so the four transfers run one after another
    // and never compete.
    double times[] = {channelWrite(round, block), plainWrite(round, block), channelRead(round), plainRead(round)};
    for (double t : times)
      if (t < 0) return 1;
    ourWrite += times[0];
    theirWrite += times[1];
    ourRead += times[2];
    theirRead += times[3];
  }
  // The goal is only printed: missing it does not change the exit code.
  auto goal = [smoke](double g) {
    char text[32];
    std::snprintf(text, sizeof text, " (goal >= %g)", g);
    return smoke ? std::string() : std::string(text);
  };
  const double mib = static_cast<double>(total) / (1 << 20);
  // Both sides move the same bytes, so the speed ratio is plain time over channel time: 1.6 s
  // plain against 2.0 s for the channel prints 0.80x.
  std::printf("channel sync write MiB/s: %.0f vs plain send %.0f = %.2fx%s\n", mib / ourWrite, mib / theirWrite,
              theirWrite / ourWrite, goal(0.8).c_str());
  std::printf("channel scheduled read MiB/s: %.0f vs plain recv %.0f = %.2fx%s\n", mib / ourRead, mib / theirRead,
              theirRead / ourRead, goal(0.5).c_str());
  return 0;
}

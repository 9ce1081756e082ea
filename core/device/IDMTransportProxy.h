// The two sides of the transport proxy service's connection: IDMTransportProxy,
// what the service does for a client, and IDMTransportProxyPeer, what it
// tells the client about scheduled transfers; and how both travel over a
// service connection (a remote proxy that sends, an exported object that
// receives and calls an implementation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/value.h"
#include "ipc/connection.h"

// The selectors on the wire.
inline constexpr const char* kDMCreateAndOpenSelector =
    "createAndOpenDataChannelWithServiceInfoData:channelName:completion:";
inline constexpr const char* kDMCloseSelector = "closeWithCompletion:";
inline constexpr const char* kDMCheckIsOpenedSelector = "checkIsOpenedWithCompletion:";
inline constexpr const char* kDMReadUpToLengthSelector = "readDataUpToLength:untilDate:completion:";
inline constexpr const char* kDMReadOfLengthSelector = "readDataOfLength:untilDate:completion:";
inline constexpr const char* kDMWriteSelector = "writeData:untilDate:completion:";
inline constexpr const char* kDMScheduleReadSelector = "scheduleReadDataOfLength:untilDate:";
inline constexpr const char* kDMScheduleWriteSelector = "scheduleWriteData:untilDate:";
inline constexpr const char* kDMDidWriteDataOfLengthSelector = "didWriteDataOfLength:";
inline constexpr const char* kDMAsyncWriteFinishedSelector = "asyncWriteFinished";
inline constexpr const char* kDMDidRetrieveDataSelector = "didRetrieveData:";
inline constexpr const char* kDMAsyncReadFinishedSelector = "asyncReadFinished";
inline constexpr const char* kDMDidFailWithErrorSelector = "didFailWithError:";

// Client to service. Each completion is called once; error records have the
// channels' form, none on success.
class IDMTransportProxy {
 public:
  using OpenCompletion =
      std::function<void(bool opened, std::uint64_t maxReadPacketSize, std::uint64_t maxWritePacketSize)>;
  using ReadCompletion =
      std::function<void(std::optional<foundation::Data> data, std::optional<foundation::Dictionary> error)>;
  using WriteCompletion = std::function<void(std::optional<foundation::Dictionary> error)>;

  virtual ~IDMTransportProxy();
  virtual void createAndOpenDataChannelWithServiceInfoData(const foundation::Data& serviceInfoData,
                                                           const std::string& channelName,
                                                           OpenCompletion completion) = 0;
  virtual void closeWithCompletion(std::function<void()> completion) = 0;
  virtual void checkIsOpenedWithCompletion(std::function<void(bool opened)> completion) = 0;
  virtual void readDataUpToLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) = 0;
  virtual void readDataOfLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) = 0;
  virtual void writeData(const foundation::Data& data, foundation::Date deadline, WriteCompletion completion) = 0;
  // No length: whatever arrives.
  virtual void scheduleReadDataOfLength(std::optional<std::uint64_t> length, foundation::Date deadline) = 0;
  virtual void scheduleWriteData(const foundation::Data& data, foundation::Date deadline) = 0;
};

// Service to client.
class IDMTransportProxyPeer {
 public:
  virtual ~IDMTransportProxyPeer();
  virtual void didWriteDataOfLength(std::uint64_t length) = 0;
  virtual void asyncWriteFinished() = 0;
  virtual void didRetrieveData(const foundation::Data& data) = 0;
  virtual void asyncReadFinished() = 0;
  virtual void didFailWithError(const foundation::Dictionary& error) = 0;
};

// A remote proxy of the service: sends each message over the connection;
// the error handler runs instead of the completion when the connection
// fails first (and for scheduled messages when they cannot be sent).
class DMTransportProxyRemote final : public IDMTransportProxy {
 public:
  DMTransportProxyRemote(std::shared_ptr<ipc::Connection> connection, ipc::Connection::ErrorHandler onError)
      : connection_(std::move(connection)), onError_(std::move(onError)) {}
  void createAndOpenDataChannelWithServiceInfoData(const foundation::Data& serviceInfoData,
                                                   const std::string& channelName, OpenCompletion completion) override;
  void closeWithCompletion(std::function<void()> completion) override;
  void checkIsOpenedWithCompletion(std::function<void(bool opened)> completion) override;
  void readDataUpToLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) override;
  void readDataOfLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) override;
  void writeData(const foundation::Data& data, foundation::Date deadline, WriteCompletion completion) override;
  void scheduleReadDataOfLength(std::optional<std::uint64_t> length, foundation::Date deadline) override;
  void scheduleWriteData(const foundation::Data& data, foundation::Date deadline) override;

 private:
  void read(const char* selector, std::uint64_t length, foundation::Date deadline, ReadCompletion completion);
  std::shared_ptr<ipc::Connection> connection_;
  ipc::Connection::ErrorHandler onError_;
};

// A remote proxy of the client, for the service.
class DMTransportProxyPeerRemote final : public IDMTransportProxyPeer {
 public:
  explicit DMTransportProxyPeerRemote(std::weak_ptr<ipc::Connection> connection) : connection_(std::move(connection)) {}
  void didWriteDataOfLength(std::uint64_t length) override;
  void asyncWriteFinished() override;
  void didRetrieveData(const foundation::Data& data) override;
  void asyncReadFinished() override;
  void didFailWithError(const foundation::Dictionary& error) override;

 private:
  void send(const char* selector, ipc::Arguments arguments);
  std::weak_ptr<ipc::Connection> connection_;
};

// Hands the client's messages to the service's implementation. A message
// whose arguments do not fit its selector ends the connection.
class DMTransportProxyExport final : public ipc::ExportedObject {
 public:
  DMTransportProxyExport(std::shared_ptr<IDMTransportProxy> target, std::weak_ptr<ipc::Connection> connection)
      : target_(std::move(target)), connection_(std::move(connection)) {}
  void receive(const std::string& selector, const ipc::Arguments& arguments,
               std::function<void(ipc::Arguments)> reply) override;

 private:
  std::shared_ptr<IDMTransportProxy> target_;
  std::weak_ptr<ipc::Connection> connection_;
};

// Hands the service's messages to the client's implementation (kept: the
// connection holds the client while it exists). Malformed ones end the
// connection.
class DMTransportProxyPeerExport final : public ipc::ExportedObject {
 public:
  DMTransportProxyPeerExport(std::shared_ptr<IDMTransportProxyPeer> target, std::weak_ptr<ipc::Connection> connection)
      : target_(std::move(target)), connection_(std::move(connection)) {}
  void receive(const std::string& selector, const ipc::Arguments& arguments,
               std::function<void(ipc::Arguments)> reply) override;

 private:
  std::shared_ptr<IDMTransportProxyPeer> target_;
  std::weak_ptr<ipc::Connection> connection_;
};

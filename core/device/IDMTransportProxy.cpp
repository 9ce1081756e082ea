// The transport proxy's messages on the wire: arguments in order, absent ones
// as none, and the checks of what arrives.
#include "core/device/IDMTransportProxy.h"

using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::Value;
using ipc::Argument;
using ipc::Arguments;

IDMTransportProxy::~IDMTransportProxy() = default;
IDMTransportProxyPeer::~IDMTransportProxyPeer() = default;

namespace {

const Value* at(const Arguments& arguments, std::size_t i) {
  return i < arguments.size() && arguments[i] ? &*arguments[i] : nullptr;
}
std::optional<std::uint64_t> unsignedAt(const Arguments& arguments, std::size_t i) {
  const Value* v = at(arguments, i);
  return v ? v->unsignedInteger() : std::nullopt;
}
const Data* dataAt(const Arguments& arguments, std::size_t i) {
  const Value* v = at(arguments, i);
  return v ? v->data() : nullptr;
}
const Dictionary* dictionaryAt(const Arguments& arguments, std::size_t i) {
  const Value* v = at(arguments, i);
  return v ? v->dictionary() : nullptr;
}
const Date* dateAt(const Arguments& arguments, std::size_t i) {
  const Value* v = at(arguments, i);
  return v ? v->date() : nullptr;
}
Argument optionalDictionary(const std::optional<Dictionary>& d) { return d ? Argument(Value(*d)) : std::nullopt; }

void endConnection(const std::weak_ptr<ipc::Connection>& connection) {
  if (auto c = connection.lock()) c->invalidate();
}

}  // namespace

// ---- client to service

void DMTransportProxyRemote::createAndOpenDataChannelWithServiceInfoData(const Data& serviceInfoData,
                                                                         const std::string& channelName,
                                                                         OpenCompletion completion) {
  connection_->send(
      kDMCreateAndOpenSelector, {Value(serviceInfoData), Value(channelName)},
      [completion](const Arguments& reply) {
        const Value* opened = at(reply, 0);
        completion(opened && opened->boolValue(), unsignedAt(reply, 1).value_or(0), unsignedAt(reply, 2).value_or(0));
      },
      onError_);
}

void DMTransportProxyRemote::closeWithCompletion(std::function<void()> completion) {
  connection_->send(
      kDMCloseSelector, {}, [completion](const Arguments&) { completion(); }, onError_);
}

void DMTransportProxyRemote::checkIsOpenedWithCompletion(std::function<void(bool)> completion) {
  connection_->send(
      kDMCheckIsOpenedSelector, {},
      [completion](const Arguments& reply) {
        const Value* opened = at(reply, 0);
        completion(opened && opened->boolValue());
      },
      onError_);
}

void DMTransportProxyRemote::read(const char* selector, std::uint64_t length, Date deadline,
                                  ReadCompletion completion) {
  connection_->send(
      selector, {Value(length), Value(deadline)},
      [completion](const Arguments& reply) {
        const Data* data = dataAt(reply, 0);
        const Dictionary* error = dictionaryAt(reply, 1);
        completion(data ? std::optional<Data>(*data) : std::nullopt,
                   error ? std::optional<Dictionary>(*error) : std::nullopt);
      },
      onError_);
}

void DMTransportProxyRemote::readDataUpToLength(std::uint64_t length, Date deadline, ReadCompletion completion) {
  read(kDMReadUpToLengthSelector, length, deadline, std::move(completion));
}

void DMTransportProxyRemote::readDataOfLength(std::uint64_t length, Date deadline, ReadCompletion completion) {
  read(kDMReadOfLengthSelector, length, deadline, std::move(completion));
}

void DMTransportProxyRemote::writeData(const Data& data, Date deadline, WriteCompletion completion) {
  connection_->send(
      kDMWriteSelector, {Value(data), Value(deadline)},
      [completion](const Arguments& reply) {
        const Dictionary* error = dictionaryAt(reply, 0);
        completion(error ? std::optional<Dictionary>(*error) : std::nullopt);
      },
      onError_);
}

void DMTransportProxyRemote::scheduleReadDataOfLength(std::optional<std::uint64_t> length, Date deadline) {
  connection_->send(kDMScheduleReadSelector, {length ? Argument(Value(*length)) : std::nullopt, Value(deadline)},
                    nullptr, onError_);
}

void DMTransportProxyRemote::scheduleWriteData(const Data& data, Date deadline) {
  connection_->send(kDMScheduleWriteSelector, {Value(data), Value(deadline)}, nullptr, onError_);
}

void DMTransportProxyExport::receive(const std::string& selector, const Arguments& arguments,
                                     std::function<void(Arguments)> reply) {
  IDMTransportProxy& t = *target_;
  auto replyWith = [reply](Arguments values) {
    if (reply) reply(std::move(values));
  };
  if (selector == kDMCreateAndOpenSelector) {
    const Data* data = dataAt(arguments, 0);
    const Value* name = at(arguments, 1);
    if (data && name && name->string())
      return t.createAndOpenDataChannelWithServiceInfoData(
          *data, *name->string(), [replyWith](bool opened, std::uint64_t maxRead, std::uint64_t maxWrite) {
            replyWith({Value(opened), Value(maxRead), Value(maxWrite)});
          });
  } else if (selector == kDMCloseSelector) {
    return t.closeWithCompletion([replyWith] { replyWith({}); });
  } else if (selector == kDMCheckIsOpenedSelector) {
    return t.checkIsOpenedWithCompletion([replyWith](bool opened) { replyWith({Value(opened)}); });
  } else if (selector == kDMReadUpToLengthSelector || selector == kDMReadOfLengthSelector) {
    std::optional<std::uint64_t> length = unsignedAt(arguments, 0);
    const Date* deadline = dateAt(arguments, 1);
    if (length && deadline) {
      auto completion = [replyWith](std::optional<Data> data, std::optional<Dictionary> error) {
        replyWith({data ? Argument(Value(std::move(*data))) : std::nullopt, optionalDictionary(error)});
      };
      if (selector == kDMReadUpToLengthSelector) return t.readDataUpToLength(*length, *deadline, completion);
      return t.readDataOfLength(*length, *deadline, completion);
    }
  } else if (selector == kDMWriteSelector) {
    const Data* data = dataAt(arguments, 0);
    const Date* deadline = dateAt(arguments, 1);
    if (data && deadline)
      return t.writeData(*data, *deadline,
                         [replyWith](std::optional<Dictionary> error) { replyWith({optionalDictionary(error)}); });
  } else if (selector == kDMScheduleReadSelector) {
    const Value* length = at(arguments, 0);
    const Date* deadline = dateAt(arguments, 1);
    if (deadline && (!length || length->unsignedInteger()))
      return t.scheduleReadDataOfLength(length ? length->unsignedInteger() : std::nullopt, *deadline);
  } else if (selector == kDMScheduleWriteSelector) {
    const Data* data = dataAt(arguments, 0);
    const Date* deadline = dateAt(arguments, 1);
    if (data && deadline) return t.scheduleWriteData(*data, *deadline);
  }
  endConnection(connection_);
}

// ---- service to client

void DMTransportProxyPeerRemote::send(const char* selector, Arguments arguments) {
  if (auto c = connection_.lock()) c->send(selector, std::move(arguments), nullptr, nullptr);
}

void DMTransportProxyPeerRemote::didWriteDataOfLength(std::uint64_t length) {
  send(kDMDidWriteDataOfLengthSelector, {Value(length)});
}
void DMTransportProxyPeerRemote::asyncWriteFinished() { send(kDMAsyncWriteFinishedSelector, {}); }
void DMTransportProxyPeerRemote::didRetrieveData(const Data& data) { send(kDMDidRetrieveDataSelector, {Value(data)}); }
void DMTransportProxyPeerRemote::asyncReadFinished() { send(kDMAsyncReadFinishedSelector, {}); }
void DMTransportProxyPeerRemote::didFailWithError(const Dictionary& error) {
  send(kDMDidFailWithErrorSelector, {Value(error)});
}

void DMTransportProxyPeerExport::receive(const std::string& selector, const Arguments& arguments,
                                         std::function<void(Arguments)>) {
  IDMTransportProxyPeer& t = *target_;
  if (selector == kDMDidWriteDataOfLengthSelector) {
    if (std::optional<std::uint64_t> length = unsignedAt(arguments, 0)) return t.didWriteDataOfLength(*length);
  } else if (selector == kDMAsyncWriteFinishedSelector) {
    return t.asyncWriteFinished();
  } else if (selector == kDMDidRetrieveDataSelector) {
    if (const Data* data = dataAt(arguments, 0)) return t.didRetrieveData(*data);
  } else if (selector == kDMAsyncReadFinishedSelector) {
    return t.asyncReadFinished();
  } else if (selector == kDMDidFailWithErrorSelector) {
    if (const Dictionary* error = dictionaryAt(arguments, 0)) return t.didFailWithError(*error);
  }
  endConnection(connection_);
}

// The messages of the scripting transport, each a binary property list
// sent with its length (desktop/message_listener.h):
//   request: {"class": event class, "id": event ID, "target"?: object
//             specifier (absent: the application), "arguments"?: {keyword
//             (four characters, "----" for the direct parameter): value}}
//   reply:   {"result"?: value} or {"error": {"number": n, "message": text}}
// Values carry the definition's codes: enumerators as their code (an
// integer), records as dictionaries keyed by their properties' codes,
// objects as specifiers (object_specifier.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"

namespace scripting {

// The largest request a server reads, and the largest reply a client takes.
inline constexpr std::size_t kMaxScriptRequestSize = 1024 * 1024;
inline constexpr std::size_t kMaxScriptReplySize = 16 * 1024 * 1024;

struct ScriptRequest {
  std::uint32_t eventClass = 0;
  std::uint32_t eventID = 0;
  std::optional<foundation::Value> target;
  foundation::Dictionary arguments;  // keywords to values
};

struct ScriptReply {
  std::optional<foundation::Value> result;
  int errorNumber = 0;  // 0: no error
  std::string errorMessage;
  bool failed() const { return errorNumber != 0; }
};

// Both give nothing and an error (kScriptingMalformedMessageError) for bytes
// that are no binary property list of that form.
std::optional<ScriptRequest> readRequest(const foundation::Data& bytes, foundation::Error* error = nullptr);
std::optional<ScriptReply> readReply(const foundation::Data& bytes, foundation::Error* error = nullptr);
std::optional<foundation::Data> writeRequest(const ScriptRequest& request, foundation::Error* error = nullptr);
std::optional<foundation::Data> writeReply(const ScriptReply& reply, foundation::Error* error = nullptr);

}  // namespace scripting

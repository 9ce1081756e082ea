// Requests and replies as binary property lists.
#include "scripting/script_message.h"

#include <cstring>

#include "foundation/four_char_code.h"
#include "foundation/property_list.h"
#include "scripting/scripting_definition.h"

namespace scripting {

using foundation::Data;
using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Returns false only so that callers can write it before a comma: the error is set, then
// std::nullopt becomes the value returned.
bool malformed(Error* error, const std::string& text) {
  foundation::setError(error, Error(kScriptingErrorDomain, kScriptingMalformedMessageError,
                                    Dictionary{{foundation::kLocalizedDescriptionKey, text}}));
  return false;
}

// Shared by both readers; "what" goes into the error texts. The header is compared before parsing,
// so a property list in another format is refused here. The size test comes first so that memcmp
// does not read past a short buffer.
std::optional<Dictionary> readDictionary(const Data& bytes, const char* what, Error* error) {
  static const char kMagic[] = "bplist00";
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0)
    return malformed(error, std::string("The ") + what + " is no binary property list."), std::nullopt;
  Error readError;
  auto value = foundation::readPropertyList(bytes, &readError);
  if (!value) return malformed(error, std::string("The ") + what + " cannot be read: " + readError.localizedDescription()), std::nullopt;
  if (!value->isDictionary()) return malformed(error, std::string("The ") + what + " is no dictionary."), std::nullopt;
  return *value->dictionary();
}

// Accepts 0 to 4294967295. A value of -1 or 4294967296 gives nothing instead of being cut to 32
// bits, where it could match some other command.
std::optional<std::uint32_t> code(const Value& v) {
  auto i = v.integer();
  if (!i || *i < 0 || *i > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*i);
}

std::optional<Data> write(const Dictionary& d, Error* error) {
  return foundation::writePropertyList(Value(d), foundation::PropertyListFormat::Binary, error);
}

}  // namespace

// Checks the form only. Whether the command exists and what the target and arguments mean is
// decided later, in ScriptServer::perform.
std::optional<ScriptRequest> readRequest(const Data& bytes, Error* error) {
  auto d = readDictionary(bytes, "request", error);
  if (!d) return std::nullopt;
  ScriptRequest request;
  auto eventClass = code(d->get("class"));
  auto eventID = code(d->get("id"));
  if (!eventClass || !eventID) return malformed(error, "The request names no command."), std::nullopt;
  request.eventClass = *eventClass;
  request.eventID = *eventID;
  // An absent target and a null one are treated alike: request.target stays unset, which stands
  // for the application.
  const Value& target = d->get("target");
  if (!target.isNull()) {
    if (!target.isDictionary()) return malformed(error, "The request's target is no object specifier."), std::nullopt;
    request.target = target;
  }
  const Value& arguments = d->get("arguments");
  if (!arguments.isNull()) {
    const Dictionary* a = arguments.dictionary();
    if (!a) return malformed(error, "The request's arguments are no dictionary."), std::nullopt;
    // One bad keyword refuses the whole request: "----" passes, "key" does not. perform relies on
    // this length when it turns keywords into codes.
    for (const auto& [keyword, value] : *a)
      if (keyword.size() != 4) return malformed(error, "The request has an argument without a four-character keyword."), std::nullopt;
    request.arguments = *a;
  }
  return request;
}

std::optional<ScriptReply> readReply(const Data& bytes, Error* error) {
  auto d = readDictionary(bytes, "reply", error);
  if (!d) return std::nullopt;
  ScriptReply reply;
  // An error takes precedence; a result sent beside it is not looked at.
  if (const Value* e = d->find("error")) {
    const Dictionary* ed = e->dictionary();
    auto number = ed ? ed->get("number").integer() : std::nullopt;
    // Zero is refused because failed() would then report success. The range test protects the
    // narrowing to int: 3000000000 is refused, not wrapped to a negative number.
    if (!number || *number == 0 || *number < INT32_MIN || *number > INT32_MAX)
      return malformed(error, "The reply's error has no number."), std::nullopt;
    reply.errorNumber = static_cast<int>(*number);
    reply.errorMessage = ed->get("message").stringValue();
    return reply;
  }
  // With neither key the reply is a success without a value, which is what writeReply produces for
  // a null result.
  if (const Value* r = d->find("result")) reply.result = *r;
  return reply;
}

std::optional<Data> writeRequest(const ScriptRequest& request, Error* error) {
  // Widened to 64 bits so that a code with its top bit set stays positive: 0xFFFFFFFF goes out as
  // 4294967295, which code() accepts, and not as -1.
  Dictionary d{{"class", static_cast<std::int64_t>(request.eventClass)}, {"id", static_cast<std::int64_t>(request.eventID)}};
  if (request.target) d.set("target", *request.target);
  if (!request.arguments.empty()) d.set("arguments", request.arguments);
  return write(d, error);
}

// Mirrors readReply. A failed reply leaves out any result it holds, and a missing or null result
// leaves the dictionary empty.
std::optional<Data> writeReply(const ScriptReply& reply, Error* error) {
  Dictionary d;
  if (reply.failed()) {
    d.set("error", Dictionary{{"number", reply.errorNumber}, {"message", reply.errorMessage}});
  } else if (reply.result && !reply.result->isNull()) {
    d.set("result", *reply.result);
  }
  return write(d, error);
}

}  // namespace scripting

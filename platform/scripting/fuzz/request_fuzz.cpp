// Fuzz target of the scripting request reader: any bytes give a request or
// an error; a request read must write and read back the same, and its
// target and arguments must convert by a small definition (or fail) without
// harm.
#include <cstdint>
#include <cstdlib>

#include "foundation/property_list.h"
#include "scripting/object_specifier.h"
#include "scripting/script_message.h"
#include "scripting/script_values.h"

namespace {

const scripting::ScriptingDefinition& definition() {
  using foundation::Array;
  using foundation::Dictionary;
  static const auto d = scripting::ScriptingDefinition::load(foundation::Value(Dictionary{
      {"Enumerations",
       Array{Dictionary{{"Name", "shade"}, {"Code", "shad"},
                        {"Enumerators", Array{Dictionary{{"Name", "dark"}, {"Code", "SHdk"}}}}}}},
      {"RecordTypes",
       Array{Dictionary{{"Name", "options"},
                        {"Code", "opts"},
                        {"Properties", Array{Dictionary{{"Name", "shade"}, {"Code", "Osha"}, {"Key", "shade"}, {"Type", "shade"}},
                                             Dictionary{{"Name", "inner"}, {"Code", "Oinn"}, {"Key", "inner"}, {"Type", "list of options"}}}}}}},
      {"Classes",
       Array{Dictionary{{"Name", "application"}, {"Code", "capp"}, {"Class", "NSApplication"},
                        {"Elements", Array{Dictionary{{"Type", "item"}, {"Key", "items"}}}}},
             Dictionary{{"Name", "item"}, {"Code", "Item"}, {"Class", "Item"},
                        {"Properties", Array{Dictionary{{"Name", "id"}, {"Code", "ID  "}, {"Key", "ID"}, {"Type", "text"}}}},
                        {"Elements", Array{Dictionary{{"Type", "item"}, {"Key", "children"}}}}}}},
      {"Commands",
       Array{Dictionary{{"Name", "paint"},
                        {"Code", "TESTpant"},
                        {"DirectParameter", Dictionary{{"Type", "item"}}},
                        {"Parameters", Array{Dictionary{{"Name", "with"}, {"Code", "Pwit"}, {"Key", "with"}, {"Type", "options"}},
                                             Dictionary{{"Name", "count"}, {"Code", "Pcnt"}, {"Key", "count"}, {"Type", "list of integer"}}}}}}}}));
  if (!d) std::abort();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scripting;
  foundation::Data bytes(data, data + size);
  foundation::Error error;
  auto request = readRequest(bytes, &error);
  if (!request) {
    if (error.domain() != kScriptingErrorDomain) std::abort();
    return 0;
  }
  auto written = writeRequest(*request, &error);
  if (!written) return 0;  // e.g. a value that cannot be written again is fine to refuse
  auto again = readRequest(*written, &error);
  if (!again || again->eventClass != request->eventClass || again->eventID != request->eventID ||
      !(again->arguments == request->arguments))
    std::abort();
  const ScriptingDefinition& d = definition();
  if (request->target) {
    auto specifier = specifierFromWire(*request->target, d, &error);
    if (specifier) {
      // Writing the specifier back must give something that reads the same.
      auto wire = specifierToWire(*specifier, d, &error);
      auto back = specifierFromWire(wire, d, &error);
      if (!back || !(*back == *specifier)) std::abort();
      // No application object: evaluation fails cleanly.
      if (evaluateSpecifier(*specifier, d, nullptr, &error)) std::abort();
    }
  }
  if (const CommandDescription* command = d.commandNamed("paint")) {
    for (const auto& [keyword, value] : request->arguments)
      if (const ParameterDescription* p = command->parameterWithCode(foundation::fourCharCode(keyword)))
        valueFromWire(value, p->type, d, nullptr, &error);
  }
  return 0;
}

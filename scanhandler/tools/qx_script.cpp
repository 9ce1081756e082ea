// qx-script: drives Tolvane from the command line through its scripting
// interface, launching it when it does not run.
//   qx-script [-a BUNDLE] [--timeout SECONDS] scanners
//   qx-script [-a BUNDLE] [--timeout SECONDS] scanner DEVICE_URL
//   qx-script [-a BUNDLE] [--timeout SECONDS] scan SCANNER [--option NAME=VALUE]... [--save NAME=VALUE]... [--wait]
//   qx-script [-a BUNDLE] [--timeout SECONDS] wait SCANNER JOB
//   qx-script [-a BUNDLE] [--timeout SECONDS] job SCANNER JOB
// SCANNER is a scanner's ID (as "scanner" and "scanners" print it; it stays
// the same for a device across runs of Tolvane), its device URL, or its name
// as "scanners" lists it; JOB is the ID "scan" printed. Option and save
// names, and the names of their values, are those of Tolvane's scripting
// definition (its "scan options" and "save options" records), e.g.
// source=flatbed mode=grayscale resolution=150, format=PDF combine=true.
// -a names Tolvane's bundle; without it the registered application of
// "com.qx.tolvane" is used. Results print as text lines. Exit status 0, 1 on
// a script error (its message on standard error), 2 on a usage error;
// --help or -h prints the usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "desktop/application_registry.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/four_char_code.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "scripting/script_client.h"
#include "scripting/script_command.h"
#include "scripting/scripting_definition.h"

namespace {

using foundation::Dictionary;
using foundation::Value;
using scripting::ScriptingDefinition;

constexpr const char* kTolvaneIdentifier = "com.qx.tolvane";
constexpr const char* kDefinitionResource = "TolvaneScripting";

const char* const kUsage =
    "usage: qx-script [-a BUNDLE] [--timeout SECONDS] COMMAND\n"
    "  scanners\n"
    "  scanner DEVICE_URL\n"
    "  scan SCANNER [--option NAME=VALUE]... [--save NAME=VALUE]... [--wait]\n"
    "  wait SCANNER JOB\n"
    "  job SCANNER JOB\n"
    "SCANNER: a scanner's ID, device URL or name; JOB: the ID that scan printed.\n";

struct UsageError {
  std::string message;
};
struct ScriptFailure {
  std::string message;
};

std::int64_t code(std::uint32_t c) { return static_cast<std::int64_t>(c); }

// The scanners this user's scripts have met, ID to device URL: a new
// Tolvane knows a device only once it is asked for it, so an ID printed
// before Tolvane quit is turned back into its device URL here.
class KnownScanners {
 public:
  KnownScanners() : path_(foundation::standard_paths::cachesDirectory() + "/qx-script/scanners.plist") {}
  std::optional<std::string> deviceURL(const std::string& id) const {
    const Dictionary known = read();
    if (const std::string* url = known.get(id).string()) return *url;
    return std::nullopt;
  }
  void remember(const std::string& id, const std::string& url) const {
    if (id.empty() || url.empty()) return;
    Dictionary known = read();
    if (known.get(id).stringValue() == url) return;
    if (known.size() >= kLimit) known = Dictionary();
    known.set(id, url);
    auto& fm = foundation::FileManager::defaultManager();
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (!fm.isDirectory(folder)) fm.createDirectory(folder, true);
    foundation::writePropertyListFile(path_, Value(known));
  }

 private:
  static constexpr std::size_t kLimit = 256;
  Dictionary read() const {
    // Only a plain file of this user's, of a sensible size.
    auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path_);
    if (!attributes || attributes->type != foundation::FileType::Regular || attributes->ownerAccountID != ::getuid() ||
        attributes->size > (1u << 20))
      return {};
    auto value = foundation::readPropertyListFile(path_);
    return value && value->dictionary() ? *value->dictionary() : Dictionary();
  }
  std::string path_;
};

class Tool {
 public:
  Tool(std::shared_ptr<const ScriptingDefinition> definition, scripting::ScriptClient::Options options)
      : d_(std::move(definition)), client_(std::move(options)) {}

  const ScriptingDefinition& definition() const { return *d_; }

  const scripting::ClassDescription& cls(const char* name) const {
    const auto* c = d_->classNamed(name);
    if (!c) throw ScriptFailure{std::string("Tolvane's scripting definition has no class \"") + name + "\"."};
    return *c;
  }
  const scripting::CommandDescription& command(const char* name) const {
    const auto* c = d_->commandNamed(name);
    if (!c) throw ScriptFailure{std::string("Tolvane's scripting definition has no command \"") + name + "\"."};
    return *c;
  }

  Value scannerSpecifier(const std::string& id) const {
    return Value(Dictionary{{"want", code(cls("scanner").code)}, {"form", code(foundation::fourCharCode("ID  "))}, {"seld", id}});
  }
  Value jobSpecifier(const std::string& scanner, const std::string& id) const {
    return Value(Dictionary{{"want", code(cls("job").code)},
                            {"form", code(foundation::fourCharCode("ID  "))},
                            {"seld", id},
                            {"from", scannerSpecifier(scanner)}});
  }
  static Value propertySpecifier(std::uint32_t property, const Value& of) {
    return Value(Dictionary{{"want", code(foundation::fourCharCode("prop"))},
                            {"form", code(foundation::fourCharCode("prop"))},
                            {"seld", code(property)},
                            {"from", of}});
  }

  // Sends a command; its result (null for none), or a ScriptFailure.
  Value send(const scripting::CommandDescription& c, std::optional<Value> target, Dictionary arguments) {
    scripting::ScriptRequest request{c.eventClass, c.eventID, std::move(target), std::move(arguments)};
    foundation::Error error;
    auto reply = client_.send(request, &error);
    if (!reply) throw ScriptFailure{error.localizedDescription() + " (" + std::to_string(error.code()) + ")"};
    if (reply->failed()) throw ScriptFailure{reply->errorMessage + " (" + std::to_string(reply->errorNumber) + ")"};
    return reply->result.value_or(Value());
  }
  Value get(const Value& specifier) { return send(command("get"), std::nullopt, Dictionary{{"----", specifier}}); }

  // The ID of the scanner of a device URL, which Tolvane resolves.
  std::string scannerForURL(const std::string& url) {
    Value scanner = send(command("get scanner"), std::nullopt, Dictionary{{"----", url}});
    if (!scanner.dictionary()) throw ScriptFailure{"No scanner for " + url + "."};
    std::string id = scanner["seld"].stringValue();
    known_.remember(id, url);
    return id;
  }
  void remember(const std::string& id, const std::string& url) const { known_.remember(id, url); }

  // The ID of a scanner given by ID, device URL or name.
  std::string scannerID(const std::string& given) {
    if (given.find("://") != std::string::npos) return scannerForURL(given);
    const auto& scanner = cls("scanner");
    Value all = get(Value(Dictionary{{"want", code(scanner.code)}, {"form", code(foundation::fourCharCode("all "))}}));
    const auto* nameProperty = scanner.propertyNamed("name");
    std::vector<std::string> named;
    if (const auto* list = all.array())
      for (const auto& specifier : *list) {
        std::string id = specifier["seld"].stringValue();
        if (id == given) return id;
        if (nameProperty && text(get(propertySpecifier(nameProperty->code, specifier)), nameProperty->type) == given)
          named.push_back(id);
      }
    if (named.size() == 1) return named.front();
    if (named.size() > 1) throw ScriptFailure{"Several scanners are named " + given + "; give its ID or device URL."};
    // An ID of an earlier run of Tolvane: its device again. Otherwise
    // Tolvane answers for it as for any unknown ID.
    if (auto url = known_.deviceURL(given)) return scannerForURL(*url);
    return given;
  }

  // A property's value as text, by its type.
  std::string text(const Value& v, const scripting::TypeDescription& type) const {
    if (type.list) {
      std::vector<std::string> items;
      if (const auto* a = v.array())
        for (const auto& item : *a) items.push_back(text(item, {type.name, false}));
      return foundation::join(items, ", ");
    }
    if (const auto* e = d_->enumerationNamed(type.name)) {
      auto c = v.integer();
      const auto* one = c ? e->enumeratorWithCode(static_cast<std::uint32_t>(*c)) : nullptr;
      return one ? one->name : v.description();
    }
    if (const auto* r = d_->recordTypeNamed(type.name)) {
      std::vector<std::string> fields;
      if (const auto* fieldsIn = v.dictionary())
        for (const auto& [key, field] : *fieldsIn) {
          auto c = foundation::fourCharCodeFromString(key);
          const auto* p = c ? r->propertyWithCode(*c) : nullptr;
          if (p) fields.push_back(p->name + ": " + quoted(text(field, p->type), p->type));
        }
      return "{" + foundation::join(fields, ", ") + "}";
    }
    if (v.isBoolean()) return v.boolValue() ? "true" : "false";
    if (const auto* s = v.string()) return *s;
    if (const auto* sel = v.dictionary(); sel && sel->contains("seld")) return sel->get("seld").stringValue(sel->get("seld").description());
    return v.description();
  }
  static std::string quoted(const std::string& s, const scripting::TypeDescription& type) {
    if (type.name != "text" && type.name != "file") return s;
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  // A record of NAME=VALUE settings, keyed by the record type's codes.
  Dictionary record(const char* recordType, const std::vector<std::string>& settings) const {
    const auto* r = d_->recordTypeNamed(recordType);
    if (!r) throw ScriptFailure{std::string("Tolvane's scripting definition has no record \"") + recordType + "\"."};
    Dictionary out;
    for (const auto& setting : settings) {
      auto eq = setting.find('=');
      if (eq == std::string::npos || eq == 0) throw UsageError{"not NAME=VALUE: " + setting};
      std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
      const auto* p = r->propertyNamed(name);
      if (!p) {
        std::vector<std::string> names;
        for (const auto& q : r->properties) names.push_back(q.name);
        throw UsageError{"no " + std::string(recordType) + " \"" + name + "\" (there are: " + foundation::join(names, ", ") + ")"};
      }
      out.set(foundation::fourCharCodeString(p->code), parse(value, *p));
    }
    return out;
  }

 private:
  Value parse(const std::string& value, const scripting::PropertyDescription& p) const {
    const std::string& t = p.type.name;
    if (const auto* e = d_->enumerationNamed(t)) {
      const auto* one = e->enumeratorNamed(value);
      if (!one) {
        std::string spaced = value;
        for (char& c : spaced)
          if (c == '-' || c == '_') c = ' ';
        one = e->enumeratorNamed(spaced);
      }
      if (!one) {
        std::vector<std::string> names;
        for (const auto& n : e->enumerators) names.push_back(n.name);
        throw UsageError{"no " + p.name + " \"" + value + "\" (there are: " + foundation::join(names, ", ") + ")"};
      }
      return Value(code(one->code));
    }
    if (t == "integer") {
      char* end = nullptr;
      errno = 0;
      long long n = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end || errno) throw UsageError{p.name + " wants a whole number, not \"" + value + "\""};
      return Value(n);
    }
    if (t == "real" || t == "number") {
      char* end = nullptr;
      double x = std::strtod(value.c_str(), &end);
      if (value.empty() || *end) throw UsageError{p.name + " wants a number, not \"" + value + "\""};
      return Value(x);
    }
    if (t == "boolean") {
      std::string v = foundation::lowercase(value);
      if (v == "true" || v == "yes" || v == "1") return Value(true);
      if (v == "false" || v == "no" || v == "0") return Value(false);
      throw UsageError{p.name + " wants true or false, not \"" + value + "\""};
    }
    return Value(value);
  }

  std::shared_ptr<const ScriptingDefinition> d_;
  scripting::ScriptClient client_;
  KnownScanners known_;
};

// The bundle of Tolvane: the one given, else the registered one.
std::string tolvaneBundle(const std::string& given) {
  if (!given.empty()) return given;
  auto record = desktop::ApplicationRegistry::shared().applicationForBundleIdentifier(kTolvaneIdentifier);
  if (!record || !record->isBundle()) throw ScriptFailure{"Tolvane is not registered; name its bundle with -a."};
  return record->bundlePath;
}

int run(int argc, char** argv) {
  std::string bundlePath;
  double timeout = 120;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "-a" && i + 1 < argc) {
      bundlePath = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeout = std::strtod(argv[++i], &end);
      if (*end || !(timeout > 0)) throw UsageError{"--timeout wants a number of seconds"};
    } else {
      break;
    }
  }
  if (i >= argc) throw UsageError{};
  std::string name = argv[i++];
  std::vector<std::string> rest(argv + i, argv + argc);

  // Usage is checked before anything is launched.
  std::vector<std::string> options, saves;
  bool wait = false;
  if (name == "scanners") {
    if (!rest.empty()) throw UsageError{};
  } else if (name == "scanner") {
    if (rest.size() != 1) throw UsageError{};
  } else if (name == "scan") {
    if (rest.empty()) throw UsageError{};
    for (std::size_t k = 1; k < rest.size(); ++k) {
      if (rest[k] == "--wait") wait = true;
      else if (rest[k] == "--option" && k + 1 < rest.size()) options.push_back(rest[++k]);
      else if (rest[k] == "--save" && k + 1 < rest.size()) saves.push_back(rest[++k]);
      else throw UsageError{"unknown argument " + rest[k]};
    }
  } else if (name == "wait" || name == "job") {
    if (rest.size() != 2) throw UsageError{};
  } else {
    throw UsageError{"unknown command " + name};
  }

  std::string bundle = tolvaneBundle(bundlePath);
  auto tolvane = foundation::Bundle::bundleWithPath(bundle);
  std::string definitionPath = tolvane ? tolvane->pathForResource(kDefinitionResource, "plist") : std::string();
  if (definitionPath.empty()) throw ScriptFailure{"No scripting definition in " + bundle + "."};
  foundation::Error error;
  auto definition = ScriptingDefinition::loadFile(definitionPath, &error);
  if (!definition) throw ScriptFailure{error.localizedDescription()};
  scripting::ScriptClient::Options clientOptions;
  clientOptions.bundleIdentifier = tolvane->bundleIdentifier().empty() ? kTolvaneIdentifier : tolvane->bundleIdentifier();
  clientOptions.bundlePath = bundlePath;
  clientOptions.replyTimeLimit = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
  Tool tool(definition, clientOptions);

  if (name == "scanners") {
    const auto& scanner = tool.cls("scanner");
    Value all = tool.get(Value(Dictionary{{"want", code(scanner.code)}, {"form", code(foundation::fourCharCode("all "))}}));
    if (const auto* list = all.array())
      for (const auto& specifier : *list) {
        std::string id = specifier["seld"].stringValue();
        std::vector<std::string> fields{id};
        for (const char* property : {"online", "name", "device URL"}) {
          const auto* p = scanner.propertyNamed(property);
          if (!p) continue;
          Value v = tool.get(Tool::propertySpecifier(p->code, specifier));
          fields.push_back(std::string(property) == "online" ? (v.boolValue() ? "online" : "offline") : tool.text(v, p->type));
        }
        if (fields.size() == 4) tool.remember(id, fields[3]);
        std::printf("%s\n", foundation::join(fields, "\t").c_str());
      }
    return 0;
  }
  if (name == "scanner") {
    std::printf("%s\n", tool.scannerForURL(rest[0]).c_str());
    return 0;
  }
  if (name == "scan") {
    const auto& scan = tool.command("scan");
    Dictionary arguments;
    const auto* optionsParameter = scan.parameterNamed("options");
    const auto* savingParameter = scan.parameterNamed("saving");
    if (!optionsParameter || !savingParameter) throw ScriptFailure{"Tolvane's scan command takes no options."};
    // Records are built first: a bad name is a usage error, found before anything is sent.
    Dictionary optionRecord = tool.record("scan options", options);
    Dictionary saveRecord = tool.record("save options", saves);
    if (!optionRecord.empty()) arguments.set(foundation::fourCharCodeString(optionsParameter->code), optionRecord);
    if (!saveRecord.empty()) arguments.set(foundation::fourCharCodeString(savingParameter->code), saveRecord);
    Value job = tool.send(scan, tool.scannerSpecifier(tool.scannerID(rest[0])), arguments);
    if (!job.dictionary()) throw ScriptFailure{"The scanner made no scan job."};
    std::string id = job["seld"].stringValue();
    std::printf("%s\n", id.c_str());
    std::fflush(stdout);
    if (wait) tool.send(tool.command("wait"), job, {});
    return 0;
  }
  if (name == "wait") {
    tool.send(tool.command("wait"), tool.jobSpecifier(tool.scannerID(rest[0]), rest[1]), {});
    return 0;
  }
  // job
  Value job = tool.jobSpecifier(tool.scannerID(rest[0]), rest[1]);
  for (const auto& p : tool.cls("job").properties) {
    Value v = tool.get(Tool::propertySpecifier(p.code, job));
    if (p.type.list) {
      const auto* items = v.array();
      if (!items || items->empty()) std::printf("%s:\n", p.name.c_str());
      else
        for (const auto& item : *items) std::printf("%s: %s\n", p.name.c_str(), tool.text(item, {p.type.name, false}).c_str());
    } else {
      std::printf("%s: %s\n", p.name.c_str(), tool.text(v, p.type).c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    if (!e.message.empty()) std::fprintf(stderr, "qx-script: %s\n", e.message.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const ScriptFailure& e) {
    std::fprintf(stderr, "qx-script: %s\n", e.message.c_str());
    return 1;
  }
}

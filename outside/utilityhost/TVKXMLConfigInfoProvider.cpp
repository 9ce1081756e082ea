// Configuration databases: reading the stored form and writing it from XML.
#include "utilityhost/TVKXMLConfigInfoProvider.h"

#include <algorithm>
#include <cctype>

#include "core/device/DMServiceKeys.h"
#include "foundation/checked_file.h"
#include "foundation/property_list.h"
#include "foundation/xml_document.h"

namespace {

// Databases are small; a larger file is no database.
constexpr std::size_t kMaxDatabaseBytes = 16u << 20;
// Levels allowed below a root element, which is itself at depth 0: an element at depth 64 is still
// accepted, one at 65 is refused. This bounds the recursion in nodeOfElement.
constexpr int kMaxDepth = 64;

// Every failure found here carries the same domain and code; only the description tells them
// apart.
foundation::Error corrupt(const std::string& why) {
  return foundation::Error(foundation::kCocoaErrorDomain, foundation::kFileReadCorruptFileError,
                           {{foundation::kLocalizedDescriptionKey, why}});
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 may
  // be, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For "  T500\n" the first non-blank is at 2 and the last at 5, so 5 - 2 + 1 = 4 characters are
  // kept.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool entryApplies(const foundation::Dictionary& entry, const std::optional<std::string>& model, int connectionType) {
  // Without a known model no device entry can match, and the caller falls back to the default
  // entry.
  if (!model) return false;
  const foundation::Array* models = entry.get("Models").array();
  if (!models) return false;
  const std::string wanted = lower(*model);
  bool named = std::any_of(models->begin(), models->end(),
                           [&](const foundation::Value& m) { return m.string() && lower(*m.string()) == wanted; });
  if (!named) return false;
  const foundation::Array* types = entry.get("ConnectionTypes").array();
  // An absent or empty list means every connection type, which is how databaseFromXML stores a
  // device without <ConnectionType>.
  if (!types || types->empty()) return true;
  return std::any_of(types->begin(), types->end(),
                     [&](const foundation::Value& t) { return t.isInteger() && t.integerValue() == connectionType; });
}

// An element as a stored node.
std::optional<foundation::Value> nodeOfElement(const foundation::XMLElement& element, int depth,
                                               foundation::Error* error) {
  if (depth > kMaxDepth) {
    if (error) *error = corrupt("The configuration nests too deeply at <" + element.name() + ">.");
    return std::nullopt;
  }
  std::vector<foundation::XMLElement> children = element.children();
  foundation::Array stored;
  for (const auto& child : children) {
    auto node = nodeOfElement(child, depth + 1, error);
    // The failing child has already filled the error; passing nothing upward gives up the whole
    // tree.
    if (!node) return std::nullopt;
    stored.push_back(std::move(*node));
  }
  foundation::Dictionary node{{"Name", element.name()}};
  // Text counts only for an element without children: <A>x<B/></A> is stored with the child B and
  // no Value. A blank leaf gets no Value either.
  if (children.empty()) {
    std::string text = trimmed(element.stringValue());
    if (!text.empty()) node.set("Value", text);
  }
  foundation::Dictionary properties;
  for (auto& [name, value] : element.attributes()) properties.set(name, value);
  if (!properties.empty()) node.set("Properties", std::move(properties));
  if (!stored.empty()) node.set("Children", std::move(stored));
  return foundation::Value(std::move(node));
}

// A <Default> or <Config> element as the root node "Config".
std::optional<foundation::Value> rootOfElement(const foundation::XMLElement& element, foundation::Error* error) {
  auto node = nodeOfElement(element, 0, error);
  if (!node) return std::nullopt;
  // Works on a copy of the node and renames it, so that readers find the same root name whether
  // the tree came from <Default> or <Config>. The element's attributes stay as the root's
  // properties.
  foundation::Dictionary root = *node->dictionary();
  root.set("Name", "Config");
  return foundation::Value(std::move(root));
}

}  // namespace

std::shared_ptr<TVKInfo> TVKXMLConfigInfoProvider::configForDataBasePath(
    const std::string& path, const std::optional<std::string>& deviceModel, int connectionType,
    foundation::PropertyDictionary* errorDictionary) {
  foundation::Error error;
  auto failed = [&](foundation::Error e) -> std::shared_ptr<TVKInfo> {
    if (errorDictionary) errorDictionary->set(kDMErrorObject, std::make_shared<const foundation::Error>(std::move(e)));
    return nullptr;
  };
  auto bytes = foundation::readCheckedFile(path, kMaxDatabaseBytes, &error);
  if (!bytes) return failed(error);
  auto value = foundation::readPropertyList(*bytes, &error);
  if (!value) return failed(error);
  const foundation::Dictionary* database = value->dictionary();
  // A missing version reads as 0 and is refused like a wrong one.
  if (!database || database->get("Format").stringValue() != kTVKConfigDatabaseFormat ||
      database->get("Version").integerValue(0) != kTVKConfigDatabaseVersion)
    return failed(corrupt(path + " is no configuration database of this version."));
  // Points into value, which must therefore live until infoWithPropertyList has read the tree. The
  // first matching entry wins, so order matters: with T500 for type 2 followed by T500 for every
  // type, a USB device (1) passes over the first and takes the second.
  const foundation::Value* chosen = nullptr;
  if (const foundation::Array* devices = database->get("Devices").array())
    for (const foundation::Value& device : *devices)
      if (device.dictionary() && entryApplies(*device.dictionary(), deviceModel, connectionType)) {
        chosen = device.dictionary()->find("Config");
        break;
      }
  // Reached when no entry matched, and also when the matching entry has no "Config".
  if (!chosen) chosen = database->find("Default");
  // Having nothing for this device is no failure, so the error dictionary stays untouched and
  // callers can tell this from an unreadable database.
  if (!chosen) return nullptr;
  auto config = TVKInfo::infoWithPropertyList(*chosen, &error);
  if (!config) return failed(error);
  return config;
}

std::optional<foundation::Data> TVKXMLConfigInfoProvider::databaseFromXML(std::string_view xml, foundation::Error* error) {
  // The sources are the plug-ins' own files: parsed as trusted text, but
  // still without network access or external entities.
  auto document = foundation::XMLDocument::parse(xml, 0, error);
  if (!document) return std::nullopt;
  auto root = document->rootElement();
  auto fail = [&](const std::string& why) -> std::optional<foundation::Data> {
    if (error) *error = corrupt(why);
    return std::nullopt;
  };
  // Shape errors are reported through fail, while parsing and rootOfElement fill the error
  // themselves.
  if (!root || root->name() != "ConfigDatabase") return fail("The root element is not <ConfigDatabase>.");
  foundation::Dictionary database{{"Format", kTVKConfigDatabaseFormat}, {"Version", kTVKConfigDatabaseVersion}};
  foundation::Array devices;
  for (const auto& element : root->children()) {
    if (element.name() == "Default") {
      // The database being built serves as the record of whether a default was already seen.
      if (database.find("Default")) return fail("More than one <Default>.");
      auto node = rootOfElement(element, error);
      if (!node) return std::nullopt;
      database.set("Default", std::move(*node));
      continue;
    }
    if (element.name() != "Device") return fail("Unexpected <" + element.name() + "> in <ConfigDatabase>.");
    foundation::Array models, types;
    std::optional<foundation::Value> config;
    for (const auto& part : element.children()) {
      const std::string text = trimmed(part.stringValue());
      // A <Model> without text does not enter this branch and ends in the last one, as does a
      // second <Config>; both stop the conversion.
      if (part.name() == "Model" && !text.empty()) {
        models.push_back(text);
      } else if (part.name() == "ConnectionType") {
        char* end = nullptr;
        long type = std::strtol(text.c_str(), &end, 10);
        // The whole text must be consumed: "2" leaves end at the terminator, "2x" leaves it at the
        // x and is refused. Empty text also leaves end at a terminator, so it needs its own test.
        if (text.empty() || *end != '\0') return fail("<ConnectionType> \"" + text + "\" is no number.");
        types.push_back(static_cast<std::int64_t>(type));
      } else if (part.name() == "Config" && !config) {
        config = rootOfElement(part, error);
        if (!config) return std::nullopt;
      } else {
        return fail("Unexpected <" + part.name() + "> in <Device>.");
      }
    }
    // Checked after all parts are read, because they may come in any order within the <Device>.
    if (models.empty() || !config) return fail("A <Device> needs a <Model> and a <Config>.");
    devices.push_back(foundation::Dictionary{{"Models", std::move(models)}, {"ConnectionTypes", std::move(types)},
                                             {"Config", std::move(*config)}});
  }
  // Set even when there are no devices, so the stored form always has the key.
  database.set("Devices", std::move(devices));
  return foundation::writePropertyList(database, foundation::PropertyListFormat::Binary, error);
}

// Record handlers: format detection, the tree of each record and its merge
// with the parent record.
#include "core/modelinfo/ADMModelInfoHandler.h"

#include <algorithm>
#include <cstring>

#include "core/modelinfo/ADMModelInfoManager.h"
#include "core/modelinfo/ADMPlistInfoElement.h"
#include "core/modelinfo/ADMXMLParserFactory.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace {

// Taken before any handler's lock by every build, so builds on two threads
// never wait on each other's handlers.
std::recursive_mutex& buildLock() {
  // Recursive because building a record with a parent calls the parent's info on the same thread,
  // which takes this lock again while the child's build still holds it.
  static std::recursive_mutex lock;
  return lock;
}

// The records this thread is building, outermost first, as "table/name".
thread_local std::vector<std::string> buildChain;

// Keeps a record on this thread's chain for exactly the scope of its build. The destructor pops it
// also when the build throws, so the chain cannot keep a record that is no longer being built.
struct ChainEntry {
  explicit ChainEntry(std::string key) { buildChain.push_back(std::move(key)); }
  ~ChainEntry() { buildChain.pop_back(); }
};

// Both parts go through the same name conversion, so a parent name as written in a record can be
// compared with the name a handler was given by its manager.
std::string chainKey(const std::string& table, const std::string& name) {
  return DMStoredRecordName(table) + "/" + DMStoredRecordName(name);
}

// Only a string attribute of exactly "true" counts; "TRUE", "1" or a missing attribute leave the
// merge on.
bool isOverride(const ADMXMLElementImp& element) {
  const foundation::Value* value = element.attributes().find(kDMOverrideAttribute);
  return value && value->isString() && *value->string() == "true";
}

}  // namespace

// MARK: - Handlers

ADMModelInfoHandler::ADMModelInfoHandler(foundation::Data data, std::string table)
    : data_(std::move(data)), table_(std::move(table)) {}

// The manager is held weakly. When it is already gone there is nobody to hand the parent back to,
// and the reference is simply dropped.
ADMModelInfoHandler::~ADMModelInfoHandler() {
  if (!parentInfoHandler_) return;
  if (auto manager = manager_.lock()) manager->relinquishModelInfoHandler(parentInfoHandler_);
}

// Must run before the first info: the build reads both members. Without a manager, parentInfo
// answers none and the record is kept for good without its inheritance.
void ADMModelInfoHandler::setOwner(std::weak_ptr<ADMPrivateModelInfoManager> manager, std::string recordName) {
  manager_ = std::move(manager);
  recordName_ = std::move(recordName);
}

std::shared_ptr<ADMInfo> ADMModelInfoHandler::info() {
  {
    // A finished tree is answered under the handler's own lock alone. The lock is released before
    // the build lock is asked for, because the order is build lock first, then handler.
    std::lock_guard<std::mutex> guard(lock_);
    if (built_) return info_;
  }
  std::lock_guard<std::recursive_mutex> build(buildLock());
  std::lock_guard<std::mutex> guard(lock_);
  // Another thread may have finished the build between the two locks, so the flag is tested again.
  if (built_) return info_;
  ChainEntry entry(chainKey(table_, recordName_));
  info_ = buildInfo();
  // Set even when the tree is none, so a record that does not parse is not parsed again. If the
  // build throws, the flag stays false and the next call tries anew.
  built_ = true;
  return info_;
}

std::shared_ptr<ADMInfo> ADMModelInfoHandler::parentInfo(const std::string& parentName) {
  std::string key = chainKey(table_, parentName);
  // Tested before the parent is asked for its tree, since a record on the chain has its
  // non-recursive lock held by this very thread. With "a" naming "b" and "b" naming "a", building
  // "a" puts both on the chain; "b" then finds "a" there and is built without a parent, and "a"
  // merges with that "b".
  if (std::find(buildChain.begin(), buildChain.end(), key) != buildChain.end()) {
    if (DMIsLoggingEnabled())
      DMFLog("warnings", "ModelInfo: the record '%@' of the '%@' table is its own ancestor through '%@'; it is not "
             "merged with it", recordName_, table_, parentName);
    return nullptr;
  }
  std::shared_ptr<ADMPrivateModelInfoManager> manager = manager_.lock();
  if (!manager) return nullptr;
  std::shared_ptr<ADMModelInfoHandler> parent = manager->acquireModelInfoHandlerForFile(parentName, table_);
  if (!parent) return nullptr;
  // Stored before the parent is built, so the destructor hands it back even if its tree turns out
  // to be none.
  parentInfoHandler_ = parent;
  return parent->info();
}

// MARK: - Property-list records

std::shared_ptr<ADMPlistModelInfoHandler> ADMPlistModelInfoHandler::initWithData(const foundation::Data* data,
                                                                                 const std::string* table) {
  if (!data || !table) return nullptr;
  return std::make_shared<ADMPlistModelInfoHandler>(*data, *table);
}

foundation::Dictionary& ADMPlistModelInfoHandler::mergeModelInfo(foundation::Dictionary& child,
                                                                 const foundation::Dictionary& parent) {
  // With the child {a:1, d:{x:1}} and the parent {a:2, b:3, d:{x:5, y:6}} the child becomes {a:1,
  // b:3, d:{x:1, y:6}}.
  for (auto [key, inherited] : parent) {
    foundation::Value* own = child.find(key);
    if (!own) child.set(key, inherited);
    else if (own->isDictionary() && inherited.isDictionary()) mergeModelInfo(*own->dictionary(), *inherited.dictionary());
  }
  // Runs after the loop, because an inherited key must have arrived before it can be dropped. A
  // listed key goes even if the child set it itself.
  if (const foundation::Value* removed = child.find(kDMRemovedKeysKey); removed && removed->isArray()) {
    // A copy, since the erasures below change the dictionary that holds the list.
    foundation::Array keys = *removed->array();
    for (const foundation::Value& key : keys)
      if (const std::string* name = key.string()) child.erase(*name);
    child.erase(kDMRemovedKeysKey);
  }
  return child;
}

std::shared_ptr<ADMInfo> ADMPlistModelInfoHandler::buildInfo() {
  std::optional<foundation::Value> root = foundation::readPropertyList(data_);
  if (!root) return ADMPlistInfoElement::plistInfoWithName(std::nullopt, foundation::Value());
  // A root that is no dictionary cannot name a parent and becomes the tree as it stands.
  if (foundation::Dictionary* record = root->dictionary()) {
    if (const foundation::Value* parentName = record->find(kDMParentNameKey); parentName && parentName->isString()) {
      if (std::shared_ptr<ADMInfo> parent = parentInfo(*parentName->string())) {
        foundation::Value inherited = parent->value();
        if (const foundation::Dictionary* dictionary = inherited.dictionary()) mergeModelInfo(*record, *dictionary);
      }
    }
  }
  return ADMPlistInfoElement::plistInfoWithName(std::nullopt, std::move(*root));
}

// MARK: - XML records

std::shared_ptr<ADMXMLModelInfoHandler> ADMXMLModelInfoHandler::initWithData(const foundation::Data* data,
                                                                             const std::string* table) {
  if (!data || !table) return nullptr;
  return std::make_shared<ADMXMLModelInfoHandler>(*data, *table);
}

ADMXMLElementImp& ADMXMLModelInfoHandler::addXMLElements(const ADMXMLNodeImp::NodeList& nodes,
                                                         ADMXMLElementImp& target) {
  if (isOverride(target)) return target;
  for (const auto& node : nodes) {
    if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(node)) {
      // Noted so that mergeXMLElement can tell the parent's shared elements from the child's own.
      taken_.push_back(element.get());
      target.addElement(element);
    }
  }
  return target;
}

ADMXMLElementImp& ADMXMLModelInfoHandler::mergeXMLElement(ADMXMLElementImp& target, const ADMXMLElementImp& source) {
  if (isOverride(target)) return target;
  for (const auto& child : source.children()) {
    auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child);
    if (!element || element->kind() != kDMXMLElementKind) continue;
    // An element's identity is its name and its attributes. The override mark is left out, so a
    // parent element that carries it is still matched with a child element that does not.
    foundation::Dictionary keys = element->attributes();
    keys.erase(kDMOverrideAttribute);
    std::shared_ptr<ADMXMLElementImp> match = target.elementNamed(element->name().value_or(""), keys);
    if (!match) {
      // Shared with the parent's tree, not copied.
      taken_.push_back(element.get());
      target.addElement(element);
      continue;
    }
    if (element->isLeaf()) continue;  // the child's value wins
    // This happens when the parent holds two elements of the same identity and the child none: the
    // first is taken over, and the second then finds it as its match. Changing it in place would
    // alter the tree the parent's handler keeps for others.
    if (std::find(taken_.begin(), taken_.end(), match.get()) != taken_.end()) {
      // An element just taken over from the parent: change a copy of it.
      std::shared_ptr<ADMXMLElementImp> copy = match->copyElement();
      target.replaceElement(match.get(), copy);
      match = copy;
    }
    // Either call tests the override mark of the matched element first, so a marked child element
    // stays as it is.
    if (match->isMatrix() && element->isMatrix()) mergeXMLElement(*match, *element);
    else addXMLElements(element->children(), *match);
  }
  return target;
}

std::shared_ptr<ADMInfo> ADMXMLModelInfoHandler::buildInfo() {
  std::shared_ptr<ADMXMLParser> parser = ADMXMLParserFactory::defaultFactory().defaultParser();
  std::shared_ptr<ADMXMLElementImp> root;
  if (parser) {
    std::string error;
    root = parser->parseData(data_, &error);
    if (!root && DMIsLoggingEnabled())
      DMFLog("warnings", "ModelInfo: the record '%@' of the '%@' table does not parse: %@", recordName(), table(), error);
  }
  if (root) {
    std::shared_ptr<ADMXMLElementImp> parentElement = root->elementNamed(kDMParentNameKey);
    std::optional<std::string> parentName = parentElement ? parentElement->stringValue() : std::nullopt;
    if (parentName) {
      // A parent whose tree is not made of XML elements, such as a property list, fails this cast
      // and contributes nothing, just like a missing one.
      auto source = std::dynamic_pointer_cast<ADMXMLElementImp>(parentInfo(*parentName));
      if (source) {
        if (source->isMatrix() && root->isMatrix()) mergeXMLElement(*root, *source);
        else addXMLElements(source->children(), *root);
      }
      taken_.clear();
    }
  }
  // The tree is built only once, so the raw record is no longer needed and its memory is released.
  data_ = foundation::Data();
  return root;
}

// MARK: - Factory

std::int32_t ADMModelInfoHandlerFactory::infoFormatForData(const foundation::Data* data) {
  if (!data) return kDMInfoFormatUnknown;
  std::size_t length = std::min<std::size_t>(data->size(), 200);
  const char* begin = reinterpret_cast<const char*>(data->data());
  std::string_view head(begin, length);
  head = head.substr(0, head.find('\0'));
  // Tested before "<?xml" because an XML property list normally begins with that declaration too
  // and would otherwise be taken for a plain XML record. The tag must lie wholly within the bytes
  // examined.
  if (head.find("<plist") != std::string_view::npos) return kDMInfoFormatPlist;
  if (head.find("<?xml") != std::string_view::npos) return kDMInfoFormatXML;
  return kDMInfoFormatUnknown;
}

std::shared_ptr<ADMModelInfoHandler> ADMModelInfoHandlerFactory::handlerForData(const foundation::Data* data,
                                                                                const std::string* table) {
  switch (infoFormatForData(data)) {
    case kDMInfoFormatPlist:
      return ADMPlistModelInfoHandler::initWithData(data, table);
    case kDMInfoFormatXML:
      return ADMXMLModelInfoHandler::initWithData(data, table);
    default:
      // Missing data also arrives here, as its format is unknown. A missing table name with a
      // known format is turned down by initWithData instead, without a log line.
      if (DMIsLoggingEnabled())
        DMFLog("warnings", "ModelInfo: unknown format of the model info file in '%@' table", table ? *table : "");
      return nullptr;
  }
}

// Attribute groups: the group classes and their catalog, lookups by name
// pattern, the operation group's order, equality and the wire form.
#include "ipp/IPPAttributeGroup.h"

#include <algorithm>

#include "foundation/string_match.h"
#include "ipp/IPPCoding.h"

namespace {

// Keeps ordered attribute lists under delimiter tags and answers lookups on them. Each group class
// has one static descriptor with its tag, code name and maker; the catalog indexes the descriptors
// by tag and by name, and copy() uses the maker to get a group of the same class. Lookups,
// equality, hashing and writing go through the virtual attributes(), so an operation group shows
// them its sorted view, while additions and insertions change the stored list.
template <class G>
IPPAttributeGroupPtr makeGroup() {
  return std::make_shared<G>();
}

bool nameMatches(const IPPAttributePtr& attribute, std::string_view pattern) {
  return attribute && attribute->name() && foundation::likeMatches(*attribute->name(), pattern);
}

}  // namespace

// The function-local static gives one descriptor per class, made on first use. isSubclassOf
// compares descriptors by address, so a second one for the same class would break it.
#define QX_GROUP_CLASS(Class, Tag, CodeName)                                                    \
  const com_qx_dmf_IPPGroupClass& Class::IPPClass() {                                           \
    static const com_qx_dmf_IPPGroupClass cls(Tag, CodeName, makeGroup<Class>);                 \
    return cls;                                                                                 \
  }

QX_GROUP_CLASS(com_qx_dmf_IPPAttributeGroup, 0x05, "unsupported-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPOperationGroup, 0x01, "operation-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPJobGroup, 0x02, "job-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPPrinterGroup, 0x04, "printer-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPSubscriptionGroup, 0x06, "subscription-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPNotificationEventGroup, 0x07, "event-notification-attributes-tag")
QX_GROUP_CLASS(com_qx_dmf_IPPResourceGroup, 0x08, "ipp-get-resources")
QX_GROUP_CLASS(com_qx_dmf_IPPDocumentGroup, 0x09, "document-attributes-tag")

#undef QX_GROUP_CLASS

bool com_qx_dmf_IPPGroupClass::isSubclassOf(const com_qx_dmf_IPPGroupClass& other) const {
  // The hierarchy is two levels deep: a class is a subclass of itself and of the base. The job
  // class passes against the base class, but the base class fails against the job class.
  return this == &other || &other == &com_qx_dmf_IPPAttributeGroup::IPPClass();
}

com_qx_dmf_IPPAttributeGroup::~com_qx_dmf_IPPAttributeGroup() = default;

IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::operationGroup() { return makeGroup<com_qx_dmf_IPPOperationGroup>(); }
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::printerGroup() { return makeGroup<com_qx_dmf_IPPPrinterGroup>(); }
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::jobGroup() { return makeGroup<com_qx_dmf_IPPJobGroup>(); }
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::subscriptionGroup() {
  return makeGroup<com_qx_dmf_IPPSubscriptionGroup>();
}
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::notificationEventGroup() {
  return makeGroup<com_qx_dmf_IPPNotificationEventGroup>();
}
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::resourceGroup() { return makeGroup<com_qx_dmf_IPPResourceGroup>(); }
IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::documentGroup() { return makeGroup<com_qx_dmf_IPPDocumentGroup>(); }

namespace {

struct GroupCatalog {
  std::map<std::string, const com_qx_dmf_IPPGroupClass*> byCodeName;
  const com_qx_dmf_IPPGroupClass* byTag[16];
  GroupCatalog() {
    const com_qx_dmf_IPPGroupClass* classes[] = {
        &com_qx_dmf_IPPOperationGroup::IPPClass(),   &com_qx_dmf_IPPJobGroup::IPPClass(),
        &com_qx_dmf_IPPPrinterGroup::IPPClass(),     &com_qx_dmf_IPPAttributeGroup::IPPClass(),
        &com_qx_dmf_IPPSubscriptionGroup::IPPClass(), &com_qx_dmf_IPPNotificationEventGroup::IPPClass(),
        &com_qx_dmf_IPPResourceGroup::IPPClass(),    &com_qx_dmf_IPPDocumentGroup::IPPClass(),
    };
    // Filled before the loop below, so that a tag without a class of its own, such as 0x0A, still
    // has a valid pointer that classForIPPTag can dereference.
    for (auto& slot : byTag) slot = &com_qx_dmf_IPPAttributeGroup::IPPClass();
    for (auto* c : classes) {
      byCodeName.emplace(c->IPPCodeName(), c);
      byTag[c->IPPTag()] = c;
    }
  }
};

const GroupCatalog& groupCatalog() {
  static const GroupCatalog c;
  return c;
}

}  // namespace

const std::map<std::string, const com_qx_dmf_IPPGroupClass*>& com_qx_dmf_IPPAttributeGroup::IPPGroupsCatalog() {
  return groupCatalog().byCodeName;
}

const com_qx_dmf_IPPGroupClass& com_qx_dmf_IPPAttributeGroup::classForIPPTag(std::int32_t tag) {
  if (tag < 0 || tag > 15) return com_qx_dmf_IPPAttributeGroup::IPPClass();
  return *groupCatalog().byTag[tag];
}

IPPAttributeList com_qx_dmf_IPPAttributeGroup::attributesForName(std::string_view pattern) const {
  IPPAttributeList out;
  for (auto& a : attributes())
    if (nameMatches(a, pattern)) out.push_back(a);
  return out;
}

// The first match in the order of attributes(): in an operation group, the pattern "*" finds
// attributes-charset even if it was added last.
IPPAttributePtr com_qx_dmf_IPPAttributeGroup::attributeForName(std::string_view pattern) const {
  for (auto& a : attributes())
    if (nameMatches(a, pattern)) return a;
  return nullptr;
}

com_qx_dmf_IPPObjectValue com_qx_dmf_IPPAttributeGroup::attributeValueForKey(std::string_view pattern) const {
  auto a = attributeForName(pattern);
  if (!a || !a->value()) return {};
  return a->value()->objectValue();
}

std::optional<com_qx_dmf_IPPObjectValue::Array> com_qx_dmf_IPPAttributeGroup::attributeValuesArrayForKey(
    std::string_view pattern) const {
  com_qx_dmf_IPPObjectValue v = attributeValueForKey(pattern);
  if (v.isNil()) return std::nullopt;
  // A value that is a list already is returned as it is: three members give three elements, not
  // one element holding a list.
  if (auto* list = v.array()) return *list;
  return com_qx_dmf_IPPObjectValue::Array{std::move(v)};
}

std::optional<com_qx_dmf_IPPObjectValue::Dictionary> com_qx_dmf_IPPAttributeGroup::namedValues() const {
  const auto& list = attributes();
  if (list.empty()) return std::nullopt;
  com_qx_dmf_IPPObjectValue::Dictionary out;
  for (auto& a : list) {
    if (!a->name() || out.find(*a->name())) continue;  // the first of a name wins
    com_qx_dmf_IPPObjectValue v = a->value() ? a->value()->objectValue() : com_qx_dmf_IPPObjectValue();
    // An attribute without a value still claims its name here, so a later one of the same name is
    // passed over.
    out.append(*a->name(), v.isNil() ? com_qx_dmf_IPPObjectValue::null() : std::move(v));
  }
  return out;
}

std::optional<IPPValueDictionary> com_qx_dmf_IPPAttributeGroup::namedIPPValues() const {
  const auto& list = attributes();
  if (list.empty()) return std::nullopt;
  IPPValueDictionary out;
  for (auto& a : list) {
    // Unlike in namedValues, an attribute without a value is skipped before its name is taken, so
    // a later attribute of that name with a value can fill the entry.
    if (!a->name() || !a->value() || out.find(*a->name())) continue;
    out.append(*a->name(), a->value());
  }
  return out;
}

void com_qx_dmf_IPPAttributeGroup::addAttribute(IPPAttributePtr attribute) {
  if (attribute) attributes_.push_back(std::move(attribute));
}

void com_qx_dmf_IPPAttributeGroup::insertAttribute(IPPAttributePtr attribute, std::size_t index) {
  // index counts positions in the stored list, which for an operation group can differ from those
  // in attributes().
  if (!attribute || index > attributes_.size()) return;
  attributes_.insert(attributes_.begin() + static_cast<std::ptrdiff_t>(index), std::move(attribute));
}

void com_qx_dmf_IPPAttributeGroup::addAttributesFromArray(const IPPAttributeList& attributes) {
  for (auto& a : attributes) addAttribute(a);
}

void com_qx_dmf_IPPAttributeGroup::addNamedValues(const IPPValueDictionary& namedValues) {
  for (const auto& [name, value] : namedValues) attributes_.push_back(com_qx_dmf_IPPAttribute::attributeWithValue(value, name));
}

foundation::PropertyValue com_qx_dmf_IPPAttributeGroup::valueForUndefinedKey(std::string_view key) const {
  return foundation::PropertyValue(attributeWithName(key));
}

IPPAttributeGroupPtr com_qx_dmf_IPPAttributeGroup::copy() const {
  auto group = groupClass().make();
  // The attribute objects are shared: setValue on one of them shows in both groups. The copy of an
  // operation group stores the sorted order.
  group->attributes_ = attributes();
  return group;
}

bool com_qx_dmf_IPPAttributeGroup::_isEqualToAttributeGroup(const com_qx_dmf_IPPAttributeGroup& other) const {
  // The test is one-sided: a base group can equal a job group with the same attributes, but the
  // job group does not equal that base group.
  if (!other.groupClass().isSubclassOf(groupClass())) return false;
  const auto& mine = attributes();
  IPPAttributeList theirs = other.attributes();  // a copy: both may be the same operation group's view
  if (mine.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != theirs[i] && !mine[i]->isEqual(*theirs[i])) return false;
  return true;
}

std::size_t com_qx_dmf_IPPAttributeGroup::hash() const {
  std::size_t h = 0;
  // The factor 31 makes the order count. The class is left out, since groups of different classes
  // can be equal.
  for (auto& a : attributes()) h = h * 31 + a->hash();
  return h;
}

std::string com_qx_dmf_IPPAttributeGroup::description() const {
  std::string list = "(\n";
  const auto& attrs = attributes();
  for (std::size_t i = 0; i < attrs.size(); ++i)
    list += "    " + attrs[i]->description() + (i + 1 < attrs.size() ? ",\n" : "\n");
  list += ")";
  return name() + " = " + list;
}

void com_qx_dmf_IPPAttributeGroup::encodeWithCoder(foundation::Coder& coder) const {
  if (coder.allowsKeyedCoding()) {
    encodeKeyed(coder);
    return;
  }
  ipp_encodeWith(coder, [&](com_qx_dmf_IPPArchiver& a) { writeTo(a); });
}

void com_qx_dmf_IPPAttributeGroup::writeTo(com_qx_dmf_IPPArchiver& archiver) const {
  archiver.appendByte(static_cast<std::uint8_t>(tag()));
  for (auto& a : attributes()) a->writeTo(archiver);
}

const IPPAttributeList& com_qx_dmf_IPPOperationGroup::attributes() const {
  // The view is made again only when the stored list changed since, so that
  // a reader holding the view across another read keeps a valid list.
  const IPPAttributeList& stored = com_qx_dmf_IPPAttributeGroup::attributes();
  bool same = stored.size() == source_.size();
  // Comparing addresses is enough: the order depends on the name, which is fixed for an attribute,
  // so setValue needs no new sort.
  for (std::size_t i = 0; same && i < stored.size(); ++i) same = stored[i].get() == source_[i];
  if (!same) {
    sorted_ = _sortedForRequestAttributes();
    source_.clear();
    // Plain pointers suffice because sorted_ keeps the same attributes alive; an address in
    // source_ cannot be reused by a new attribute.
    for (auto& a : stored) source_.push_back(a.get());
  }
  return sorted_;
}

IPPAttributeList com_qx_dmf_IPPOperationGroup::_sortedForRequestAttributes() const {
  // The qualified call reads the stored list; a plain attributes() would be the override above and
  // recurse.
  IPPAttributeList sorted = com_qx_dmf_IPPAttributeGroup::attributes();
  // Names outside the rank table share the largest rank and keep their stored order thanks to the
  // stable sort. Stored as requested-attributes, printer-uri, attributes-charset, the ranks are
  // the maximum, 2 and 0, and the view is attributes-charset, printer-uri, requested-attributes.
  std::stable_sort(sorted.begin(), sorted.end(), [](const IPPAttributePtr& a, const IPPAttributePtr& b) {
    return a->_attributeOrder() < b->_attributeOrder();
  });
  return sorted;
}

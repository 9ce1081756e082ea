/*
 * Filters and sorts a list of objects by their key values and keeps a selection of positions in
 * the result. Content arrives through setContent, either directly or from the bound key by way of
 * reloadContent; a new content, filter or sort order ends in rearrangeObjects. That step rebuilds
 * the arranged list from the full content and carries the selection over by object. Selection
 * indexes count in the arranged list, not in the content, so they mean something only together
 * with it.
 */
#include "appkit/array_controller.h"

#include <glib.h>

#include <algorithm>

namespace appkit {

namespace {

// The text of a value for comparing: strings as they are, numbers written
// out; nothing for nil and objects.
std::string stringOf(const foundation::PropertyValue& value) {
  if (auto* s = value.string()) return *s;
  // Six decimals come out: the number 3 gives "3.000000", and that is the text a filter's value is
  // held against.
  if (auto* v = value.value(); v && v->isNumber()) return std::to_string(v->doubleValue());
  return {};
}

std::string fold(const std::string& text, unsigned options) {
  // Text that is not valid UTF-8, or that holds a zero byte, is compared unfolded, since the GLib
  // calls below need valid text.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  std::string out = text;
  if (options & kDiacriticInsensitiveComparison) {
    // Decomposing splits an accented letter into its base letter and combining marks; the loop
    // copies all but the marks, so "é" becomes "e".
    gchar* decomposed = g_utf8_normalize(out.data(), static_cast<gssize>(out.size()), G_NORMALIZE_NFD);
    std::string stripped;
    for (const gchar* p = decomposed; p && *p; p = g_utf8_next_char(p)) {
      gunichar c = g_utf8_get_char(p);
      if (g_unichar_ismark(c)) continue;
      char buffer[6];
      stripped.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    }
    g_free(decomposed);
    out = std::move(stripped);
  }
  if (options & kCaseInsensitiveComparison) {
    gchar* folded = g_utf8_casefold(out.data(), static_cast<gssize>(out.size()));
    out = folded;
    g_free(folded);
  }
  return out;
}

}  // namespace

bool stringMatches(const std::string& text, const std::string& value, bool contains, unsigned options) {
  const std::string t = fold(text, options), v = fold(value, options);
  return contains ? t.find(v) != std::string::npos : t == v;
}

bool FilterCondition::matches(const foundation::Object& object) const {
  return stringMatches(stringOf(object.valueForKeyPath(key)), value, kind == Kind::Contains, options);
}

bool FilterPredicate::evaluate(const foundation::Object& object) const {
  // An empty group inside allOf holds for no object, so it rejects everything, while an empty
  // allOf accepts everything.
  return std::all_of(allOf.begin(), allOf.end(), [&](const std::vector<FilterCondition>& anyOf) {
    return std::any_of(anyOf.begin(), anyOf.end(), [&](const FilterCondition& c) { return c.matches(object); });
  });
}

int SortDescriptor::compare(const foundation::Object& a, const foundation::Object& b) const {
  auto va = a.valueForKeyPath(key), vb = b.valueForKeyPath(key);
  int order = 0;
  auto* na = va.value();
  auto* nb = vb.value();
  // Numeric order applies only when both values are numbers: 2 sorts before 10, though as text
  // "10.000000" would come before "2.000000".
  if (na && nb && na->isNumber() && nb->isNumber()) {
    double x = na->doubleValue(), y = nb->doubleValue();
    order = x < y ? -1 : x > y ? 1 : 0;
  } else {
    const unsigned options = caseInsensitive ? unsigned(kCaseInsensitiveComparison) : 0u;
    const std::string x = fold(stringOf(va), options), y = fold(stringOf(vb), options);
    order = x < y ? -1 : x > y ? 1 : 0;
  }
  return ascending ? order : -order;
}

ArrayController::~ArrayController() = default;

void ArrayController::bindContentArray(const std::shared_ptr<foundation::Object>& object, const std::string& keyPath) {
  // Object and key path are stored before observing because the callback reads both through
  // reloadContent. With a null object the reload empties the content.
  contentObject_ = object;
  contentKeyPath_ = keyPath;
  contentObservation_ = object ? object->observe(keyPath, foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { reloadContent(); })
                               : foundation::KeyValueObservation();
  reloadContent();
}

void ArrayController::reloadContent() {
  foundation::ObjectArray content;
  if (auto object = contentObject_.lock()) {
    const auto value = object->valueForKeyPath(contentKeyPath_);
    if (auto* objects = value.objects()) content = *objects;
  }
  setContent(std::move(content));
}

// Leaves a binding in place, so the next change of the bound key replaces what was set here.
void ArrayController::setContent(foundation::ObjectArray content) {
  content_ = std::move(content);
  rearrangeObjects();
}

void ArrayController::setFilterPredicate(FilterPredicate predicate) {
  filter_ = std::move(predicate);
  rearrangeObjects();
}

void ArrayController::setSortDescriptors(std::vector<SortDescriptor> descriptors) {
  sort_ = std::move(descriptors);
  rearrangeObjects();
}

void ArrayController::rearrangeObjects() {
  // Taken before arranged_ changes, while the old indexes still point at the right objects.
  const auto selected = selectedObjects();
  // Sorted by index, ties kept in content order.
  std::vector<std::size_t> order;
  // Nulls are left out here, which lets the comparison below dereference without a check.
  for (std::size_t i = 0; i < content_.size(); ++i)
    if (content_[i] && filter_.evaluate(*content_[i])) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (const auto& d : sort_)
      if (int o = d.compare(*content_[a], *content_[b])) return o < 0;
    return a < b;
  });
  foundation::ObjectArray arranged;
  for (std::size_t i : order) arranged.push_back(content_[i]);
  std::vector<std::size_t> selection;
  // With A, B, C arranged and B selected, a filter that drops A moves the selection from index 1
  // to 0.
  for (std::size_t i = 0; i < arranged.size(); ++i)
    if (std::find(selected.begin(), selected.end(), arranged[i]) != selected.end()) selection.push_back(i);
  setAutomatically("arrangedObjects", arranged_, std::move(arranged));
  if (selection != selection_) setAutomatically("selectionIndexes", selection_, std::move(selection));
}

void ArrayController::setSelectionIndexes(std::vector<std::size_t> indexes) {
  // With four objects arranged, {5, 2, 0, 2} becomes {0, 2}. Sorting must come before unique,
  // which removes only neighbouring duplicates.
  std::erase_if(indexes, [&](std::size_t i) { return i >= arranged_.size(); });
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes != selection_) setAutomatically("selectionIndexes", selection_, std::move(indexes));
}

foundation::ObjectArray ArrayController::selectedObjects() const {
  foundation::ObjectArray out;
  for (std::size_t i : selection_)
    if (i < arranged_.size()) out.push_back(arranged_[i]);
  return out;
}

const foundation::KeyValueClass& ArrayController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<ArrayController>(Object::keyValueClass(), [](auto& c) {
    c.property("arrangedObjects", &ArrayController::arrangedObjects);
    c.property("selectedObjects", &ArrayController::selectedObjects);
    // selectedObjects is computed on each call and never set, so its observers depend on these two
    // keys for their changes.
    c.affectedBy("selectedObjects", {"selectionIndexes", "arrangedObjects"});
  });
  return cls;
}

}  // namespace appkit

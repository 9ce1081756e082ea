// Array controllers: the objects of an array-valued key of another object,
// filtered by value conditions and sorted by key, with a selection. The
// arranged objects follow the content key as it changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"

namespace appkit {

// Case folding ignores letter case; diacritic folding ignores accents and
// other combining marks. Both work on UTF-8 text.
enum StringComparisonOptions : unsigned {
  kCaseInsensitiveComparison = 1,
  kDiacriticInsensitiveComparison = 2,
};

// One condition on an object: the string value of a key equals, or contains
// as plain text, a given value. The value is data: nothing in it has a
// meaning of its own (no wildcards, no quoting).
struct FilterCondition {
  enum class Kind { Equals, Contains };
  std::string key;
  Kind kind = Kind::Equals;
  std::string value;
  unsigned options = 0;
  bool matches(const foundation::Object& object) const;
};

// Every group must hold; a group holds when any of its conditions does.
// An empty filter passes everything.
struct FilterPredicate {
  std::vector<std::vector<FilterCondition>> allOf;
  bool evaluate(const foundation::Object& object) const;
  bool empty() const { return allOf.empty(); }
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
  bool caseInsensitive = false;
  // -1, 0 or 1 for the string values of key (numbers compare as numbers).
  int compare(const foundation::Object& a, const foundation::Object& b) const;
};

// True when text contains (or equals) value under the options.
bool stringMatches(const std::string& text, const std::string& value, bool contains, unsigned options);

// Contract: main thread only. Observable: "arrangedObjects",
// "selectionIndexes". Rearranges when the content, the filter or the sort
// descriptors change; the selection keeps the objects that stay arranged.
class ArrayController : public foundation::Object {
 public:
  ArrayController() = default;
  ~ArrayController() override;

  // The content is the objects at keyPath of the object (held weakly),
  // followed as it changes.
  void bindContentArray(const std::shared_ptr<foundation::Object>& object, const std::string& keyPath);
  void setContent(foundation::ObjectArray content);
  const foundation::ObjectArray& content() const { return content_; }

  void setFilterPredicate(FilterPredicate predicate);
  const FilterPredicate& filterPredicate() const { return filter_; }
  void setSortDescriptors(std::vector<SortDescriptor> descriptors);
  const std::vector<SortDescriptor>& sortDescriptors() const { return sort_; }

  const foundation::ObjectArray& arrangedObjects() const { return arranged_; }
  void rearrangeObjects();

  const std::vector<std::size_t>& selectionIndexes() const { return selection_; }
  // Indexes past the arranged objects are dropped.
  void setSelectionIndexes(std::vector<std::size_t> indexes);
  foundation::ObjectArray selectedObjects() const;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void reloadContent();

  std::weak_ptr<foundation::Object> contentObject_;
  std::string contentKeyPath_;
  foundation::KeyValueObservation contentObservation_;
  foundation::ObjectArray content_;
  FilterPredicate filter_;
  std::vector<SortDescriptor> sort_;
  foundation::ObjectArray arranged_;
  std::vector<std::size_t> selection_;
};

}  // namespace appkit

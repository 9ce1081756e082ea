// The XML element of information trees. Its attributes are its properties,
// its element children its children, and its value its text, an array (all
// element children of one identity) or a dictionary by identity (a matrix:
// every element child of its own identity). An element's identity string is
// its name followed by its attribute names and values, sorted by name
// without regard to case, with no separators.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/modelinfo/ADMInfo.h"
#include "core/modelinfo/ADMXMLNodeImp.h"

// Contract.
// - Element children are added with addElement after their attributes are
//   set: each enters the element cache under its identity, a later child of
//   the same identity replacing the earlier one there.
// - A lookup with an element's full attribute set is one cache lookup (the
//   most recent element of that identity); a partial one scans for the first
//   match.
// - The identity string and the value are computed once, on first use, under
//   the node's lock, so a shared tree may be read by many threads.
// - Elements of parser plug-ins may derive from this class and answer
//   elementsForXPath, namespaces and stringRepresentation; here they answer
//   none, and so does infoForPath.
class ADMXMLElementImp : public ADMXMLNodeImp, public ADMInfo {
 public:
  using ElementList = std::vector<std::shared_ptr<ADMXMLElementImp>>;

  static std::shared_ptr<ADMXMLElementImp> initWithName(std::optional<std::string> name);
  explicit ADMXMLElementImp(std::optional<std::string> name = std::nullopt) : ADMXMLNodeImp(std::move(name)) {}

  // Appends the child; an element child (kind 0) also enters the cache and
  // the count, a text child (kind 1) gives the element its content.
  void addElement(std::shared_ptr<ADMXMLElementImp> child);
  void removeAllElements();
  // Children of any kind with exactly that name, in order; empty for none.
  ElementList elementsNamed(std::string_view name) const;
  std::shared_ptr<ADMXMLElementImp> elementNamed(std::string_view name) const;
  std::shared_ptr<ADMXMLElementImp> elementNamed(std::string_view name, const foundation::Dictionary& attributes) const;
  std::shared_ptr<ADMXMLElementImp> elementNamed(std::string_view name, std::string_view value,
                                                 std::string_view attribute) const;
  virtual ADMInfoList elementsForXPath(std::string_view path) const;
  const foundation::Dictionary& attributes() const { return attributes_; }
  // A kept identity string is not computed again.
  void setAttributes(foundation::Dictionary attributes) { attributes_ = std::move(attributes); }
  virtual std::optional<foundation::Dictionary> namespaces() const { return std::nullopt; }
  virtual std::optional<std::string> stringRepresentation() const { return std::nullopt; }
  // Two or more element children, all of one identity.
  bool isArray() const;
  // Not a leaf, and every element child of an identity of its own.
  bool isMatrix() const;
  std::uint64_t elementsCount() const { return elementsCount_; }

  std::shared_ptr<ADMXMLNodeImp> copy() const override;
  // The copy, typed.
  std::shared_ptr<ADMXMLElementImp> copyElement() const;
  bool isACopyOf(const ADMXMLNodeImp* other) const override;
  std::string description() const;

  std::string elementIdentifier() const;
  static std::string identifierNamed(std::string_view name, const foundation::Dictionary& attributes);
  static std::string identifierNamed(std::string_view name, std::string_view value, std::string_view attribute);
  // The name and the attributes in their own order, unsorted: not the
  // identity string, and computed on every call.
  std::string identifier() const;

  // Replaces an element child (in the children and the cache) by another,
  // as a merge does before it changes a node it took over.
  void replaceElement(const ADMXMLElementImp* old, std::shared_ptr<ADMXMLElementImp> replacement);

  // ADMInfo.
  std::optional<std::string> stringValue() const override;
  std::optional<foundation::Value> numberValue() const override;
  std::optional<foundation::Data> dataValue() const override;
  std::optional<foundation::Date> dateValue() const override;
  foundation::Value value() const override;
  std::uint64_t count() const override { return elementsCount_; }
  ADMInfoList allInfos() const override;
  ADMInfoList infoForPath(std::optional<std::string_view> path) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::optional<std::string_view> name, std::uint64_t index) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name, const foundation::Dictionary& properties) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name, std::string_view value,
                                     std::string_view property) const override;
  std::optional<std::string> name() const override { return ADMXMLNodeImp::name(); }
  std::optional<foundation::Dictionary> properties() const override { return attributes_; }

 protected:
  std::shared_ptr<ADMXMLNodeImp> newEmptyNode(std::optional<std::string> name) const override;

 private:
  std::uint64_t elementsCount_ = 0;
  foundation::Dictionary attributes_;
  mutable std::optional<std::string> identifier_;  // under lock_
  std::unordered_map<std::string, std::shared_ptr<ADMXMLElementImp>> elementCache_;
};

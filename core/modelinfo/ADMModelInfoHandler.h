// Record handlers: one per record of a table, each parsing its record (a
// property list or an XML document), merging it with its parent record and
// keeping the resulting information tree; and the factory that picks the
// handler by the record's format.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/modelinfo/ADMInfo.h"
#include "core/modelinfo/ADMXMLElementImp.h"
#include "foundation/value.h"

class ADMPrivateModelInfoManager;

// Record formats.
enum : std::int32_t {
  kDMInfoFormatPlist = 0,
  kDMInfoFormatXML = 1,
  kDMInfoFormatUnknown = 2,
};

// Contract.
// - The tree is built once, by the first info, and kept; info answers it to
//   every later caller, on any thread.
// - Building acquires the parent record's handler from the manager (a record
//   names its parent under "Parent", in its own table) and asks it for its
//   tree: locks are taken child handler, manager, parent handler. Builds run
//   under one process-wide recursive lock taken before any handler's, so two
//   threads never build handlers that wait on each other.
// - A handler does not inherit from a record already in the chain of records
//   it is building (a parent cycle): it logs that at "warnings".
// - The parent handler is held until the handler goes, which hands it back
//   to the manager.
class ADMModelInfoHandler {
 public:
  ADMModelInfoHandler(foundation::Data data, std::string table);
  virtual ~ADMModelInfoHandler();
  ADMModelInfoHandler(const ADMModelInfoHandler&) = delete;
  ADMModelInfoHandler& operator=(const ADMModelInfoHandler&) = delete;

  // The record's tree; none when the record does not parse (an XML record)
  // or a tree without value (a property list).
  std::shared_ptr<ADMInfo> info();
  std::string table() const { return table_; }

  // The manager that hands out parents, and the name this record is known
  // by (lower-cased): set by the manager when it makes the handler.
  void setOwner(std::weak_ptr<ADMPrivateModelInfoManager> manager, std::string recordName);
  const std::string& recordName() const { return recordName_; }
  // The manager that handed the handler out; none once it is gone.
  std::shared_ptr<ADMPrivateModelInfoManager> manager() const { return manager_.lock(); }

 protected:
  // Builds the tree; called once, under the handler's lock.
  virtual std::shared_ptr<ADMInfo> buildInfo() = 0;
  // The tree of the parent record of that name, acquired from the manager
  // and kept; none for a cycle or a missing parent.
  std::shared_ptr<ADMInfo> parentInfo(const std::string& parentName);

  foundation::Data data_;

 private:
  std::string table_;
  std::string recordName_;
  std::weak_ptr<ADMPrivateModelInfoManager> manager_;
  std::mutex lock_;
  bool built_ = false;
  std::shared_ptr<ADMInfo> info_;
  std::shared_ptr<ADMModelInfoHandler> parentInfoHandler_;
};

// A property-list record: dictionaries merge key by key to any depth, the
// child winning at every leaf; arrays and values of different kinds are
// never combined; a "removedKeys" array drops the listed keys at its level.
class ADMPlistModelInfoHandler final : public ADMModelInfoHandler {
 public:
  using ADMModelInfoHandler::ADMModelInfoHandler;
  static std::shared_ptr<ADMPlistModelInfoHandler> initWithData(const foundation::Data* data, const std::string* table);
  // Merges the parent's dictionary into the child's, in place; answers it.
  static foundation::Dictionary& mergeModelInfo(foundation::Dictionary& child, const foundation::Dictionary& parent);

 protected:
  std::shared_ptr<ADMInfo> buildInfo() override;
};

// An XML record: matrices merge by identity, the child's leaves win, lists
// hold the child's entries before the parent's; an element whose "override"
// attribute is "true" in the child takes nothing from the parent. The merge
// changes no node of the parent's tree: what it takes over it shares, and a
// shared element it must change is first replaced by its copy.
class ADMXMLModelInfoHandler final : public ADMModelInfoHandler {
 public:
  using ADMModelInfoHandler::ADMModelInfoHandler;
  static std::shared_ptr<ADMXMLModelInfoHandler> initWithData(const foundation::Data* data, const std::string* table);
  ADMXMLElementImp& mergeXMLElement(ADMXMLElementImp& target, const ADMXMLElementImp& source);
  ADMXMLElementImp& addXMLElements(const ADMXMLNodeImp::NodeList& nodes, ADMXMLElementImp& target);

 protected:
  std::shared_ptr<ADMInfo> buildInfo() override;

 private:
  // The parent's elements taken over by the merge in progress.
  std::vector<const ADMXMLNodeImp*> taken_;
};

class ADMModelInfoHandlerFactory {
 public:
  // 0 when the first 200 bytes (up to a zero byte) hold "<plist", else 1 when
  // they hold "<?xml", else 2.
  static std::int32_t infoFormatForData(const foundation::Data* data);
  // A new handler for the record's format; none (and a "warnings" line) for
  // an unknown format.
  static std::shared_ptr<ADMModelInfoHandler> handlerForData(const foundation::Data* data, const std::string* table);
};

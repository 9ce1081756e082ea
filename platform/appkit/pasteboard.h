// Pasteboards of this process: named boards holding data by type, declared
// by an owner, as copy and paste and dragging within the program use them.
// Nothing leaves the process; a drag between programs is not offered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/value.h"

namespace appkit {

// The board that drags within the program carry their data on.
extern const std::string kDragPasteboardName;
extern const std::string kGeneralPasteboardName;

// Contract.
// - One board per name for the life of the process; main thread only.
// - declareTypes replaces the board's contents: the types are offered
//   (with no data yet), the owner (not retained) is noted and the change
//   count goes up by one, which it answers.
// - setData stores data for a declared type only (false for any other);
//   dataForType answers the data of a type, nullopt when it is not offered
//   or was given none.
class Pasteboard {
 public:
  static std::shared_ptr<Pasteboard> pasteboardWithName(const std::string& name);
  static std::shared_ptr<Pasteboard> generalPasteboard() { return pasteboardWithName(kGeneralPasteboardName); }

  const std::string& name() const { return name_; }
  long declareTypes(std::vector<std::string> types, const std::shared_ptr<foundation::Object>& owner);
  const std::vector<std::string>& types() const { return types_; }
  // The first of the types that the board offers, or nullopt.
  std::optional<std::string> availableTypeFromArray(const std::vector<std::string>& types) const;
  bool setData(foundation::Data data, const std::string& type);
  std::optional<foundation::Data> dataForType(const std::string& type) const;
  std::shared_ptr<foundation::Object> owner() const { return owner_.lock(); }
  long changeCount() const { return changeCount_; }
  // Empties the board (the change count goes on).
  void clearContents();

  explicit Pasteboard(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
  std::vector<std::string> types_;
  std::vector<std::pair<std::string, foundation::Data>> data_;
  std::weak_ptr<foundation::Object> owner_;
  long changeCount_ = 0;
};

}  // namespace appkit

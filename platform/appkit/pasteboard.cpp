/*
 * Keeps one shared board per name and passes data through it in two steps: a writer declares the
 * types it offers and then stores data for them, and a reader picks a type and fetches its data.
 * Declaring and clearing raise the change count; storing data does not.
 */
#include "appkit/pasteboard.h"

#include <algorithm>
#include <map>

namespace appkit {

const std::string kDragPasteboardName = "drag";
const std::string kGeneralPasteboardName = "general";

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name) {
  static std::map<std::string, std::shared_ptr<Pasteboard>> boards;
  auto& board = boards[name];
  if (!board) board = std::make_shared<Pasteboard>(name);
  return board;
}

long Pasteboard::declareTypes(std::vector<std::string> types, const std::shared_ptr<foundation::Object>& owner) {
  types_.clear();
  // Repeated types keep their first place: a, b, a becomes a, b.
  for (auto& type : types)
    if (std::find(types_.begin(), types_.end(), type) == types_.end()) types_.push_back(std::move(type));
  data_.clear();
  owner_ = owner;
  return ++changeCount_;
}

// The caller's order decides, not the board's. A type declared but not yet given data counts as
// available.
std::optional<std::string> Pasteboard::availableTypeFromArray(const std::vector<std::string>& types) const {
  for (const auto& type : types)
    if (std::find(types_.begin(), types_.end(), type) != types_.end()) return type;
  return std::nullopt;
}

bool Pasteboard::setData(foundation::Data data, const std::string& type) {
  if (std::find(types_.begin(), types_.end(), type) == types_.end()) return false;
  // Storing again replaces the earlier data, so each type has one entry at most.
  for (auto& [t, d] : data_)
    if (t == type) {
      d = std::move(data);
      return true;
    }
  data_.emplace_back(type, std::move(data));
  return true;
}

std::optional<foundation::Data> Pasteboard::dataForType(const std::string& type) const {
  for (const auto& [t, d] : data_)
    if (t == type) return d;
  return std::nullopt;
}

void Pasteboard::clearContents() {
  types_.clear();
  data_.clear();
  owner_.reset();
  ++changeCount_;
}

}  // namespace appkit

// Fuzz target of the keyed unarchiver: any input gives a root or an error of
// the archive domain, and a root read must archive and read back again.
// The node classes of the archive tests are registered and allowed, so
// object entries, references and cycles are reached.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../tests/archive_model.h"
#include "foundation/keyed_archiver.h"

using namespace foundation;
using archive_model::Node;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Decoded graphs may hold cycles of shared pointers, also when the archive
// failed half way: cut every link of every node decoded, so nothing outlives
// the input.
void release(std::vector<std::weak_ptr<Node>>& decoded) {
  for (auto& weak : decoded)
    if (auto n = weak.lock()) {
      n->next.reset();
      n->other.reset();
      n->extra = nullptr;
    }
  decoded.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::weak_ptr<Node>> decoded;
  Node::decoded = &decoded;
  Data bytes(data, data + size);
  const std::vector<std::string> allowed{"Node", "Ratio"};
  Error error;
  PropertyValue root = KeyedUnarchiver::unarchivedObject(bytes, allowed, &error);
  if (root.isNil()) {
    check(error.domain().empty() || error.code() == kCoderReadCorruptError);
    release(decoded);
    Node::decoded = nullptr;
    return 0;
  }
  auto again = KeyedArchiver::archivedData(root, &error);
  // Whatever was read can be written: both sides count nesting alike.
  check(again.has_value());
  PropertyValue copy = KeyedUnarchiver::unarchivedObject(*again, allowed, &error);
  check(!copy.isNil());
  check(copy.kind() == root.kind());
  release(decoded);
  Node::decoded = nullptr;
  return 0;
}

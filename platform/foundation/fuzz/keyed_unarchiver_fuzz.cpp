// Fuzz target of the keyed unarchiver: any input gives a root or an error of
// the archive domain, and a root read must archive and read back again.
// The node classes of the archive tests are registered and allowed, so
// object entries, references and cycles are reached.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "../tests/archive_model.h"
#include "foundation/keyed_archiver.h"

using namespace foundation;
using archive_model::Node;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Decoded graphs may hold cycles of shared pointers: cut every link of every
// node reached, so nothing outlives the input.
void collect(const PropertyValue& v, std::set<Node*>& seen, std::vector<std::shared_ptr<Node>>& nodes) {
  auto visit = [&](const std::shared_ptr<Object>& o) {
    auto n = std::dynamic_pointer_cast<Node>(o);
    if (!n || !seen.insert(n.get()).second) return;
    nodes.push_back(n);
    collect(n->next, seen, nodes);
    collect(n->other, seen, nodes);
    collect(n->extra, seen, nodes);
  };
  if (auto o = v.object()) visit(o);
  if (auto* list = v.objects())
    for (auto& o : *list) visit(o);
  if (auto* d = v.dictionary())
    for (auto& [key, item] : *d) collect(item, seen, nodes);
}

void release(const PropertyValue& root) {
  std::set<Node*> seen;
  std::vector<std::shared_ptr<Node>> nodes;
  collect(root, seen, nodes);
  for (auto& n : nodes) {
    n->next.reset();
    n->other.reset();
    n->extra = nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Data bytes(data, data + size);
  const std::vector<std::string> allowed{"Node", "Ratio"};
  Error error;
  PropertyValue root = KeyedUnarchiver::unarchivedObject(bytes, allowed, &error);
  if (root.isNil()) {
    check(error.domain().empty() || error.code() == kCoderReadCorruptError);
    return 0;
  }
  auto again = KeyedArchiver::archivedData(root, &error);
  // What was read may nest deeper than the writer allows only by reaching an
  // object twice through a cycle, which the writer stores once: so it writes.
  check(again.has_value());
  PropertyValue copy = KeyedUnarchiver::unarchivedObject(*again, allowed, &error);
  check(!copy.isNil());
  check(copy.kind() == root.kind());
  release(copy);
  release(root);
  return 0;
}

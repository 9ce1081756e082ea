// Tree controllers: arranging the content as sorted nodes and keeping the
// selection across rebuilds.
#include "appkit/tree_controller.h"

#include <algorithm>

namespace appkit {

namespace {

// Content that holds itself through its children would never end.
constexpr int kMaximumDepth = 64;

// Lists the nodes depth first, each parent before its children. The index paths therefore come out
// in ascending order, [0], [0, 0], [1], which is the order setSelectionIndexPaths sorts into, so
// rearrangeObjects can compare the two lists directly.
void collect(const std::vector<std::shared_ptr<TreeNode>>& nodes, std::vector<std::shared_ptr<TreeNode>>& out) {
  for (const auto& n : nodes) {
    out.push_back(n);
    collect(n->childNodes, out);
  }
}

}  // namespace

TreeController::~TreeController() = default;

void TreeController::bindContentArray(const std::shared_ptr<foundation::Object>& object, const std::string& keyPath) {
  // The old observation is dropped before its controller is replaced. The content is then pushed
  // once by hand at the end, since the observer reports only later changes. Content set directly
  // while bound lasts until the bound key next changes.
  bindingObservation_ = {};
  binding_ = std::make_shared<ArrayController>();
  binding_->bindContentArray(object, keyPath);
  bindingObservation_ = binding_->observe("arrangedObjects", foundation::ObservingOptions::None,
                                          [this](const foundation::KeyValueChange&) { setContent(binding_->content()); });
  setContent(binding_->content());
}

void TreeController::setContent(foundation::ObjectArray content) {
  content_ = std::move(content);
  rearrangeObjects();
}

void TreeController::setChildrenKeyPath(std::string keyPath) {
  // The tree is rebuilt at once here and in the two setters below, so setting all three costs
  // three rebuilds.
  childrenKeyPath_ = std::move(keyPath);
  rearrangeObjects();
}

void TreeController::setLeafKeyPath(std::string keyPath) {
  leafKeyPath_ = std::move(keyPath);
  rearrangeObjects();
}

void TreeController::setSortDescriptors(std::vector<SortDescriptor> descriptors) {
  sort_ = std::move(descriptors);
  rearrangeObjects();
}

std::vector<std::shared_ptr<TreeNode>> TreeController::arrange(const foundation::ObjectArray& objects,
                                                               const IndexPath& parent, int depth) const {
  // Positions are sorted rather than objects, and null entries are left out. The first descriptor
  // that tells two objects apart decides; equal objects keep their content order.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (objects[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (const auto& d : sort_)
      if (int o = d.compare(*objects[a], *objects[b])) return o < 0;
    return false;
  });
  std::vector<std::shared_ptr<TreeNode>> nodes;
  for (std::size_t i : order) {
    auto node = std::make_shared<TreeNode>();
    node->representedObject = objects[i];
    node->indexPath = parent;
    // The path counts arranged nodes, not content positions. For content B, null, A sorted to A,
    // B, the paths are [0] for A and [1] for B.
    node->indexPath.push_back(nodes.size());
    foundation::ObjectArray children;
    if (!childrenKeyPath_.empty()) {
      const auto value = objects[i]->valueForKeyPath(childrenKeyPath_);
      // A value that is not a list of objects leaves the node without children.
      if (auto* list = value.objects()) children = *list;
    }
    if (!leafKeyPath_.empty()) {
      const auto leaf = objects[i]->valueForKeyPath(leafKeyPath_);
      // An object with no value for the leaf key is judged by its children instead. A leaf's
      // children are not arranged, even when it has some.
      node->isLeaf = leaf.value() ? leaf.value()->boolValue() : children.empty();
    } else {
      node->isLeaf = children.empty();
    }
    if (!node->isLeaf && depth < kMaximumDepth) node->childNodes = arrange(children, node->indexPath, depth + 1);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void TreeController::rearrangeObjects() {
  // The selection is stored as paths into roots_, so its objects must be read before the roots are
  // replaced. They are found again by identity: if C is selected at [1] and B is sorted in before
  // it, the selection becomes [2]. An object that stands in several places is selected in each of
  // them.
  const auto selected = selectedObjects();
  auto roots = arrange(content_, {}, 0);
  std::vector<std::shared_ptr<TreeNode>> all;
  collect(roots, all);
  std::vector<IndexPath> selection;
  for (const auto& n : all)
    if (std::find(selected.begin(), selected.end(), n->representedObject) != selected.end())
      selection.push_back(n->indexPath);
  willChangeValueForKey("arrangedObjects");
  roots_ = std::move(roots);
  didChangeValueForKey("arrangedObjects");
  // The selection changes only after the new roots are in place, so its observers can resolve the
  // new paths.
  if (selection != selection_) setAutomatically("selectionIndexPaths", selection_, std::move(selection));
}

std::shared_ptr<TreeNode> TreeController::nodeAtIndexPath(const IndexPath& path) const {
  const std::vector<std::shared_ptr<TreeNode>>* level = &roots_;
  // An empty path never enters the loop and gives nullptr.
  std::shared_ptr<TreeNode> node;
  for (std::size_t i : path) {
    if (i >= level->size()) return nullptr;
    node = (*level)[i];
    level = &node->childNodes;
  }
  return node;
}

void TreeController::setSelectionIndexPaths(std::vector<IndexPath> paths) {
  // With two roots, the first having three children, the paths [1], [0, 2], [1], [9] become [0,
  // 2], [1].
  std::erase_if(paths, [&](const IndexPath& p) { return p.empty() || !nodeAtIndexPath(p); });
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths != selection_) setAutomatically("selectionIndexPaths", selection_, std::move(paths));
}

foundation::ObjectArray TreeController::selectedObjects() const {
  foundation::ObjectArray out;
  for (const auto& p : selection_)
    if (auto node = nodeAtIndexPath(p)) out.push_back(node->representedObject);
  return out;
}

const foundation::KeyValueClass& TreeController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<TreeController>(Object::keyValueClass(), [](auto& c) {
    c.property("selectedObjects", &TreeController::selectedObjects);
    // The selected objects are computed on demand and never stored, so their changes are announced
    // through the two keys they depend on.
    c.affectedBy("selectedObjects", {"selectionIndexPaths", "arrangedObjects"});
  });
  return cls;
}

}  // namespace appkit

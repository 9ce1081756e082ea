// Tree controllers: the objects of an array-valued key of another object
// as a tree (each object's children read through a key, leaves told by
// another key), sorted by key at every level, with a selection of index
// paths. The tree follows the content key as it changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/array_controller.h"
#include "foundation/key_value.h"

namespace appkit {

// A position in the tree: the index among the roots, then among the
// children of each node on the way.
using IndexPath = std::vector<std::size_t>;

// One arranged object with its arranged children.
struct TreeNode {
  std::shared_ptr<foundation::Object> representedObject;
  std::vector<std::shared_ptr<TreeNode>> childNodes;
  IndexPath indexPath;
  bool isLeaf = true;
};

// Contract: main thread only. Observable: "arrangedObjects" (rebuilt on
// every change of the content, the keys or the sort descriptors),
// "selectionIndexPaths" and "selectedObjects". A rebuild keeps the selected
// objects that are still in the tree.
class TreeController : public foundation::Object {
 public:
  TreeController() = default;
  ~TreeController() override;

  // The root objects are those at keyPath of the object (held weakly).
  void bindContentArray(const std::shared_ptr<foundation::Object>& object, const std::string& keyPath);
  void setContent(foundation::ObjectArray content);
  const foundation::ObjectArray& content() const { return content_; }

  // The key of an object's children (an array of objects) and of its leaf
  // flag; without a leaf key an object without children is a leaf.
  void setChildrenKeyPath(std::string keyPath);
  const std::string& childrenKeyPath() const { return childrenKeyPath_; }
  void setLeafKeyPath(std::string keyPath);
  const std::string& leafKeyPath() const { return leafKeyPath_; }
  void setSortDescriptors(std::vector<SortDescriptor> descriptors);
  const std::vector<SortDescriptor>& sortDescriptors() const { return sort_; }

  const std::vector<std::shared_ptr<TreeNode>>& arrangedObjects() const { return roots_; }
  void rearrangeObjects();
  // The node at an index path, or nullptr.
  std::shared_ptr<TreeNode> nodeAtIndexPath(const IndexPath& path) const;

  const std::vector<IndexPath>& selectionIndexPaths() const { return selection_; }
  // Paths that name no node are dropped.
  void setSelectionIndexPaths(std::vector<IndexPath> paths);
  foundation::ObjectArray selectedObjects() const;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::vector<std::shared_ptr<TreeNode>> arrange(const foundation::ObjectArray& objects, const IndexPath& parent,
                                                 int depth) const;

  // Follows the bound content key; its objects are the roots.
  std::shared_ptr<ArrayController> binding_;
  foundation::KeyValueObservation bindingObservation_;
  foundation::ObjectArray content_;
  std::string childrenKeyPath_;
  std::string leafKeyPath_;
  std::vector<SortDescriptor> sort_;
  std::vector<std::shared_ptr<TreeNode>> roots_;
  std::vector<IndexPath> selection_;
};

}  // namespace appkit

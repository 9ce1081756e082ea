// Toolbars: a window's row of items (identifier, label, image, target and
// action) made by a delegate from identifiers, with one selected item, and
// the strip of our own views that shows a toolbar and sends an item's action
// when it is clicked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/tooltip.h"
#include "appkit/view.h"
#include "foundation/key_value.h"

namespace appkit {

class Image;
class Toolbar;

// One item. Its target is not retained.
class ToolbarItem : public foundation::Object {
 public:
  static std::shared_ptr<ToolbarItem> create(std::string itemIdentifier);

  const std::string& itemIdentifier() const { return itemIdentifier_; }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  const std::string& paletteLabel() const { return paletteLabel_; }
  void setPaletteLabel(std::string label) { paletteLabel_ = std::move(label); }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  std::shared_ptr<Image> image() const { return image_; }
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
  std::shared_ptr<foundation::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<foundation::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  // Sends the action to the target (the responder chain with none); false
  // when nobody took it or there is no action.
  bool sendAction();

 private:
  explicit ToolbarItem(std::string itemIdentifier) : itemIdentifier_(std::move(itemIdentifier)) {}
  std::string itemIdentifier_, label_, paletteLabel_, toolTip_, action_;
  std::shared_ptr<Image> image_;
  std::weak_ptr<foundation::Object> target_;
};

class ToolbarDelegate {
 public:
  virtual ~ToolbarDelegate() = default;
  // The items a new toolbar shows, in order.
  virtual std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar& toolbar) = 0;
  // The identifiers the toolbar may hold at all.
  virtual std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar& toolbar) = 0;
  // The identifiers that can be the selected item (none by default).
  virtual std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar& toolbar) {
    (void)toolbar;
    return {};
  }
  // A new item for the identifier, or nullptr.
  virtual std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(Toolbar& toolbar, const std::string& identifier,
                                                                   bool willBeInsertedIntoToolbar) = 0;
};

// Contract.
// - The delegate is not retained. Setting a delegate on a toolbar without
//   items fills it with the delegate's default items.
// - insertItemWithItemIdentifier asks the delegate for the item; an
//   identifier the delegate does not allow, or for which it makes no item,
//   inserts nothing. An index past the end appends.
// - The selected identifier is kept only when the delegate lists it as
//   selectable (or it is empty).
// - Observable: "items", "selectedItemIdentifier", "visible".
// - Main thread only.
class Toolbar : public foundation::Object {
 public:
  static std::shared_ptr<Toolbar> create(std::string identifier);

  const std::string& identifier() const { return identifier_; }
  std::shared_ptr<ToolbarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<ToolbarDelegate>& delegate);

  const std::vector<std::shared_ptr<ToolbarItem>>& items() const { return items_; }
  void insertItemWithItemIdentifier(const std::string& identifier, std::size_t index);
  void removeItemAtIndex(std::size_t index);

  const std::string& selectedItemIdentifier() const { return selectedItemIdentifier_; }
  void setSelectedItemIdentifier(std::string identifier);

  bool isVisible() const { return visible_; }
  void setVisible(bool visible);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  explicit Toolbar(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
  std::weak_ptr<ToolbarDelegate> delegate_;
  std::vector<std::shared_ptr<ToolbarItem>> items_;
  std::string selectedItemIdentifier_;
  bool visible_ = true;
};

// The strip that shows a toolbar: its items side by side from the left,
// each an image over its label, the selected one on a darker ground. A
// click on an item selects it (when selectable) and sends its action. It is
// empty (and draws only its ground) without a toolbar or while the toolbar
// is hidden.
class ToolbarView : public View, public ToolTipProvider {
 public:
  static constexpr double kHeight = 58;
  static constexpr double kItemWidth = 108;

  explicit ToolbarView(const foundation::Rect& frame = {});
  ~ToolbarView() override;

  std::shared_ptr<Toolbar> toolbar() const { return toolbar_; }
  void setToolbar(const std::shared_ptr<Toolbar>& toolbar);
  // The item under a point of the view, or nullptr.
  std::shared_ptr<ToolbarItem> itemAtPoint(foundation::Point point) const;
  foundation::Rect frameOfItemAtIndex(std::size_t index) const;

  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseDown(const Event& event) override;
  // A click into an inactive window still picks the item.
  bool acceptsFirstMouse(const Event*) const override { return true; }
  bool isFlipped() const override { return true; }
  // The tool tip of the item under the point.
  std::optional<std::string> toolTipAtPoint(foundation::Point point) override;

 private:
  std::shared_ptr<Toolbar> toolbar_;
  std::vector<foundation::KeyValueObservation> observations_;
};

}  // namespace appkit

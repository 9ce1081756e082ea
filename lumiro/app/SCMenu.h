// The popover menu: a small menu made of views, a title line over a column
// of entries, each with a title, an image and a hover highlight, whose
// choice is sent to the entry's target and reported to the menu's delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/color.h"
#include "appkit/image_view.h"
#include "appkit/layout_constraint.h"
#include "appkit/text_field.h"
#include "appkit/tracking_area.h"
#include "appkit/view_controller.h"

class SCMenu;
class SCMenuItem;
class SCMenuItemView;

class SCMenuItemViewDelegate {
 public:
  virtual ~SCMenuItemViewDelegate() = default;
  virtual void menuItemViewWasSelected(SCMenuItemView& itemView) = 0;
};

class SCMenuItemDelegate {
 public:
  virtual ~SCMenuItemDelegate() = default;
  virtual void menuItemWasSelected(SCMenuItem& item) = 0;
};

class SCMenuDelegate {
 public:
  virtual ~SCMenuDelegate() = default;
  virtual void menuDidSelectItem(SCMenu& menu, SCMenuItem& item) = 0;
};

// Contract.
// - Loaded from the layout "SCMenuItem": enabled, with a tracking area over
//   its bounds (mouse entered and exited, active in the active application,
//   in the visible rectangle: 0x241).
// - The pointer entering an enabled view gives it the selection colour as
//   background, leaving it clear; every change of the background redisplays.
//   A release inside an enabled view reports it to the delegate.
// - setEnabled stores the flag, clears the background, passes the state to
//   the title and image and colours the title white (light grey when off).
class SCMenuItemView : public appkit::View {
 public:
  static constexpr unsigned kTrackingOptions = appkit::kTrackingMouseEnteredAndExited |
                                               appkit::kTrackingActiveInActiveApp | appkit::kTrackingInVisibleRect;

  explicit SCMenuItemView(const foundation::Rect& frame = {});
  // The calibrated colour (0.2, 0.2, 0.9), opaque.
  static appkit::Color selectionColor();

  std::shared_ptr<appkit::TextField> titleLabel;
  std::shared_ptr<appkit::ImageView> imageView;

  std::string title() const;
  void setTitle(const std::optional<std::string>& title);
  std::shared_ptr<appkit::Image> image() const;
  void setImage(std::shared_ptr<appkit::Image> image);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  const appkit::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const appkit::Color& color);
  std::shared_ptr<SCMenuItemViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCMenuItemViewDelegate>& delegate) { delegate_ = delegate; }

  void awakeFromNib();
  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void mouseDown(const appkit::Event& event) override;

 private:
  bool enabled_ = false;
  appkit::Color backgroundColor_ = appkit::Color::clearColor();
  std::weak_ptr<SCMenuItemViewDelegate> delegate_;
};

// Contract.
// - menuItemWithTitle gives none when both title and image are missing.
// - The target is not retained (the main window controller owns the menus
//   that call it). A chosen entry sends the action to the target with the
//   item when both are set, then tells the menu, also without an action.
class SCMenuItem : public appkit::ViewController, public SCMenuItemViewDelegate {
 public:
  static std::shared_ptr<SCMenuItem> menuItemWithTitle(const std::optional<std::string>& title,
                                                       std::shared_ptr<appkit::Image> image,
                                                       const std::shared_ptr<foundation::Object>& target,
                                                       std::string action);
  ~SCMenuItem() override;

  std::shared_ptr<SCMenuItemView> itemView() const { return itemView_; }
  std::shared_ptr<foundation::Object> target() const { return target_.lock(); }
  const std::string& action() const { return action_; }
  std::shared_ptr<SCMenuItemDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCMenuItemDelegate>& delegate) { delegate_ = delegate; }
  bool isEnabled() const { return itemView_ && itemView_->isEnabled(); }
  void setEnabled(bool enabled);

  void menuItemViewWasSelected(SCMenuItemView& itemView) override;

 protected:
  void awakeFromNib() override;

 private:
  SCMenuItem() : ViewController("SCMenuItem") {}
  std::shared_ptr<SCMenuItemView> itemView_;
  std::weak_ptr<foundation::Object> target_;
  std::string action_;
  std::weak_ptr<SCMenuItemDelegate> delegate_;
};

// Contract.
// - Loaded from the layout "SCMenu" at once: the title line (the empty
//   string for none) over the items container, whose height constraint's
//   constant is always the sum of the item views' heights.
// - addItem (not none, not already in the menu): the item's view joins the
//   container pinned to both sides ("H:|-0-[theItemView]-0-|") and below the
//   last item's view ("V:[aPreviousView]-0-[aView]"), or at the top for the
//   first ("V:|-0-[aView]"); the height grows by the view's; the view is laid
//   out; the menu becomes the item's delegate.
// - removeItem (only of an item in the menu): the view leaves, the height
//   shrinks by it, the next item's view is placed below the one before the
//   removed (or at the top); the item's delegate is cleared.
// - The menu's view is as high as its title line and the container.
class SCMenu : public appkit::ViewController, public SCMenuItemDelegate {
 public:
  static constexpr double kWidth = 180;
  static constexpr double kTitleHeight = 24;
  static constexpr double kBottomMargin = 4;

  static std::shared_ptr<SCMenu> menuWithTitle(const std::optional<std::string>& title);
  ~SCMenu() override;

  std::shared_ptr<appkit::TextField> titleLabel;
  std::shared_ptr<appkit::View> itemsContainer;
  std::shared_ptr<appkit::LayoutConstraint> itemsContainerHeight;

  std::shared_ptr<SCMenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCMenuDelegate>& delegate) { delegate_ = delegate; }
  const std::vector<std::shared_ptr<SCMenuItem>>& items() const { return items_; }
  void addItem(const std::shared_ptr<SCMenuItem>& item);
  void removeItem(const std::shared_ptr<SCMenuItem>& item);
  std::shared_ptr<SCMenuItem> itemAtIndex(std::size_t index) const;
  // Places aView directly below aPreviousView, or at the container's top.
  void constrainView(const std::shared_ptr<appkit::View>& aView, const std::shared_ptr<appkit::View>& aPreviousView);

  void menuItemWasSelected(SCMenuItem& item) override;

 private:
  SCMenu() : ViewController("SCMenu") {}
  void layOut();
  std::weak_ptr<SCMenuDelegate> delegate_;
  std::vector<std::shared_ptr<SCMenuItem>> items_;
};

// Registers the layouts "SCMenu" and "SCMenuItem" (done once, on first use).
void SCRegisterMenuLayouts();

// The popover menu, its items and their views, and their two layouts.
#include "lumiro/app/SCMenu.h"

#include <algorithm>
#include <mutex>

#include "appkit/application.h"
#include "appkit/bezier_path.h"
#include "appkit/event.h"
#include "appkit/image.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::Color;
using appkit::LayoutConstraint;
using foundation::Rect;

// ---- the item view

SCMenuItemView::SCMenuItemView(const Rect& frame) : View(frame) {}

Color SCMenuItemView::selectionColor() { return Color::colorWithCalibratedRed(0.2, 0.2, 0.9, 1); }

std::string SCMenuItemView::title() const { return titleLabel ? titleLabel->stringValue() : std::string(); }

// A missing title and an empty one look the same here: both leave an empty label, and title()
// gives "" for both.
void SCMenuItemView::setTitle(const std::optional<std::string>& title) {
  if (titleLabel) titleLabel->setStringValue(title.value_or(std::string()));
  setNeedsLayout(true);
}

std::shared_ptr<appkit::Image> SCMenuItemView::image() const { return imageView ? imageView->image() : nullptr; }

void SCMenuItemView::setImage(std::shared_ptr<appkit::Image> image) {
  if (imageView) imageView->setImage(std::move(image));
  setNeedsLayout(true);
}

// The hover colour is dropped on every call, even when the state stays the same. A pointer already
// inside gets the highlight back only at its next entry.
void SCMenuItemView::setEnabled(bool enabled) {
  enabled_ = enabled;
  setBackgroundColor(Color::clearColor());
  if (titleLabel) {
    titleLabel->setEnabled(enabled);
    titleLabel->setTextColor(enabled ? Color::whiteColor() : Color::lightGrayColor());
  }
  if (imageView) imageView->setEnabled(enabled);
}

void SCMenuItemView::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  setNeedsDisplay(true);
}

// The title label and image view must be set before this runs, because setEnabled passes the state
// on to them. enabled_ starts false, so without this call the view would ignore the pointer.
void SCMenuItemView::awakeFromNib() {
  setEnabled(true);
  addTrackingArea(std::make_shared<appkit::TrackingArea>(bounds(), kTrackingOptions));
}

void SCMenuItemView::drawRect(const Rect& dirtyRect) {
  backgroundColor_.setFill();
  appkit::rectFillUsingOperation(dirtyRect, appkit::CompositingOperation::SourceOver);
}

void SCMenuItemView::mouseEntered(const appkit::Event&) {
  if (enabled_) setBackgroundColor(selectionColor());
}

void SCMenuItemView::mouseExited(const appkit::Event&) {
  if (enabled_) setBackgroundColor(Color::clearColor());
}

// The empty override keeps the press here; by default a view hands it on to the next responder.
void SCMenuItemView::mouseDown(const appkit::Event&) {}

void SCMenuItemView::mouseUp(const appkit::Event& event) {
  if (!enabled_) return;
  // The event's location is in window coordinates, and a null view means converting from the
  // window. A press that is dragged out of the view and released there chooses nothing.
  if (!bounds().contains(convertPointFromView(event.locationInWindow(), nullptr))) return;
  if (auto d = delegate()) d->menuItemViewWasSelected(*this);
}

// ---- the item

std::shared_ptr<SCMenuItem> SCMenuItem::menuItemWithTitle(const std::optional<std::string>& title,
                                                          std::shared_ptr<appkit::Image> image,
                                                          const std::shared_ptr<foundation::Object>& target,
                                                          std::string action) {
  // The layout names must be registered before loadViewIfNeeded asks for one of them.
  SCRegisterMenuLayouts();
  std::shared_ptr<SCMenuItem> item(new SCMenuItem());
  item->loadViewIfNeeded();
  if (!title && !image) return nullptr;
  if (!item->itemView_) return nullptr;
  // The view holds its delegate weakly while the item owns the view, so the two form no ownership
  // cycle.
  item->itemView_->setDelegate(item);
  item->itemView_->setTitle(title);
  item->itemView_->setImage(std::move(image));
  item->target_ = target;
  item->action_ = std::move(action);
  return item;
}

SCMenuItem::~SCMenuItem() {
  if (itemView_) itemView_->setDelegate(nullptr);
}

// The cast gives null for any other kind of view, and menuItemWithTitle then returns null.
void SCMenuItem::awakeFromNib() { itemView_ = std::dynamic_pointer_cast<SCMenuItemView>(view()); }

void SCMenuItem::setEnabled(bool enabled) {
  if (itemView_) itemView_->setEnabled(enabled);
}

void SCMenuItem::menuItemViewWasSelected(SCMenuItemView&) {
  // The action may remove this item from its menu and drop the last reference to it. This one
  // keeps the item alive for the delegate lookup below.
  auto self = shared_from_this();
  if (auto target = target_.lock(); target && !action_.empty())
    if (auto* t = dynamic_cast<appkit::ActionTarget*>(target.get())) t->performAction(action_, this);
  // The delegate is read after the action has run, so an item that the action took out of its menu
  // is no longer reported to that menu.
  if (auto d = delegate()) d->menuItemWasSelected(*this);
}

// ---- the menu

std::shared_ptr<SCMenu> SCMenu::menuWithTitle(const std::optional<std::string>& title) {
  SCRegisterMenuLayouts();
  std::shared_ptr<SCMenu> menu(new SCMenu());
  menu->loadViewIfNeeded();
  if (menu->titleLabel) menu->titleLabel->setStringValue(title.value_or(std::string()));
  if (menu->itemsContainerHeight) menu->itemsContainerHeight->setConstant(0);
  menu->layOut();
  return menu;
}

SCMenu::~SCMenu() {
  for (const auto& item : items_) item->setDelegate(nullptr);
}

// The constraint goes on the container because it is the common ancestor of both views. The names
// in the format string must match the keys of the map.
void SCMenu::constrainView(const std::shared_ptr<appkit::View>& aView,
                           const std::shared_ptr<appkit::View>& aPreviousView) {
  if (!aView || !itemsContainer) return;
  std::map<std::string, std::shared_ptr<appkit::View>> views{{"aView", aView}};
  std::string format = "V:|-0-[aView]";
  if (aPreviousView) {
    views["aPreviousView"] = aPreviousView;
    format = "V:[aPreviousView]-0-[aView]";
  }
  itemsContainer->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
}

void SCMenu::layOut() {
  auto v = view();
  // Two items of 20 points give 24 + 40 + 4 = 68; an empty menu is 28 high.
  const double height = kTitleHeight + (itemsContainerHeight ? itemsContainerHeight->constant() : 0) + kBottomMargin;
  v->setFrameSize({v->frame().width(), height});
  v->layoutSubtreeIfNeeded();
  // What the container's own layout places follows now the container has its size.
  if (itemsContainer) itemsContainer->layoutSubtreeIfNeeded();
}

void SCMenu::addItem(const std::shared_ptr<SCMenuItem>& item) {
  if (!item || !item->itemView() || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
  auto itemView = item->itemView();
  itemView->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The view must be in the container before constraints that tie it to the container are added.
  itemsContainer->addSubview(itemView);
  itemsContainer->addConstraints(
      LayoutConstraint::constraintsWithVisualFormat("H:|-0-[theItemView]-0-|", {}, {{"theItemView", itemView}}));
  // The new item is not yet in items_, so back() is still the entry above it. Appending it earlier
  // would constrain the view against itself.
  constrainView(itemView, items_.empty() ? nullptr : items_.back()->itemView());
  itemsContainerHeight->setConstant(itemsContainerHeight->constant() + itemView->frame().height());
  layOut();
  item->setDelegate(std::static_pointer_cast<SCMenu>(shared_from_this()));
  items_.push_back(item);
}

void SCMenu::removeItem(const std::shared_ptr<SCMenuItem>& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  auto itemView = item->itemView();
  // Leaving the superview also drops the constraints that tie this view to its neighbours, so the
  // next item's view has lost its vertical position.
  itemView->removeFromSuperview();
  itemsContainerHeight->setConstant(itemsContainerHeight->constant() - itemView->frame().height());
  // The neighbours are read while items_ still holds the removed item. With A, B, C, removing B
  // puts C below A, removing A puts B at the top, and removing C needs no new constraint.
  if (it + 1 != items_.end()) constrainView((*(it + 1))->itemView(), it == items_.begin() ? nullptr : (*(it - 1))->itemView());
  layOut();
  // This comes before the erase because the argument may be a reference into items_ itself, such
  // as items()[0], which would name another entry or none afterwards.
  item->setDelegate(nullptr);
  items_.erase(std::find(items_.begin(), items_.end(), item));
}

std::shared_ptr<SCMenuItem> SCMenu::itemAtIndex(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

void SCMenu::menuItemWasSelected(SCMenuItem& item) {
  // Keeps the menu alive through the call even if the delegate lets go of it.
  auto self = shared_from_this();
  if (auto d = delegate()) d->menuDidSelectItem(*this, item);
}

// ---- the layouts

namespace {

std::shared_ptr<appkit::TextField> label(const Rect& frame, double size) {
  auto field = std::make_shared<appkit::TextField>(frame);
  field->setEditable(false);
  field->setSelectable(false);
  field->setBezeled(false);
  field->setBordered(false);
  // With no background of its own, the label lets the item view's highlight show through.
  field->setDrawsBackground(false);
  field->setFont(SCTitleFont(size));
  field->setTextColor(Color::whiteColor());
  return field;
}

// Fills the menu's public fields directly. The cast is to a reference, so an owner that is not an
// SCMenu throws std::bad_cast.
void buildMenuLayout(appkit::ViewController& owner) {
  auto& menu = dynamic_cast<SCMenu&>(owner);
  auto root = std::make_shared<appkit::View>(Rect(0, 0, SCMenu::kWidth, SCMenu::kTitleHeight + SCMenu::kBottomMargin));
  menu.titleLabel = label(Rect(8, 4, SCMenu::kWidth - 16, 18), 12);
  menu.titleLabel->setTextColor(Color::lightGrayColor());
  menu.itemsContainer = std::make_shared<appkit::View>(Rect(0, 0, SCMenu::kWidth, 0));
  for (const auto& v : {std::static_pointer_cast<appkit::View>(menu.titleLabel), menu.itemsContainer}) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(v);
  }
  const std::map<std::string, std::shared_ptr<appkit::View>> views{
      {"titleLabel", menu.titleLabel}, {"itemsContainer", menu.itemsContainer}};
  // The title takes 4 to 22 and the container starts at 24, which must stay equal to kTitleHeight.
  // Nothing pins the container to the bottom; kBottomMargin remains below it through the height
  // set in layOut.
  for (const char* format : {"H:|-8-[titleLabel]-8-|", "H:|-0-[itemsContainer]-0-|", "V:|-4-[titleLabel(18)]",
                             "V:|-24-[itemsContainer]"})
    root->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  // A fixed height with no second view. The menu keeps the constraint so that addItem and
  // removeItem can change its constant.
  menu.itemsContainerHeight = LayoutConstraint::constraintWithItem(
      menu.itemsContainer, appkit::LayoutAttribute::Height, appkit::LayoutRelation::Equal, nullptr,
      appkit::LayoutAttribute::NotAnAttribute, 1, 0);
  menu.itemsContainer->addConstraint(menu.itemsContainerHeight);
  menu.setView(root);
}

void buildMenuItemLayout(appkit::ViewController& owner) {
  auto view = std::make_shared<SCMenuItemView>(Rect(0, 0, SCMenu::kWidth, 20));
  view->imageView = std::make_shared<appkit::ImageView>(Rect(8, 2, 16, 16));
  // The label starts 6 points after the image, which ends at 24, and is 142 wide, leaving 8 points
  // at the right edge.
  view->titleLabel = label(Rect(30, 2, SCMenu::kWidth - 38, 16), 12);
  view->titleLabel->setAutoresizingMask(appkit::kViewWidthSizable);
  view->addSubview(view->imageView);
  view->addSubview(view->titleLabel);
  view->awakeFromNib();
  owner.setView(view);
}

}  // namespace

void SCRegisterMenuLayouts() {
  // Both factory methods call this every time; the flag makes repeated or concurrent calls
  // register the layouts once.
  static std::once_flag once;
  std::call_once(once, [] {
    appkit::registerViewLayout("SCMenu", buildMenuLayout);
    appkit::registerViewLayout("SCMenuItem", buildMenuItemLayout);
  });
}

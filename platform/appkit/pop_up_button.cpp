// Pop-up buttons: the menu, the selection and the choice.
#include "appkit/pop_up_button.h"

#include <cmath>

#include "appkit/application.h"
#include "appkit/bezier_path.h"
#include "appkit/graphics_context.h"

namespace appkit {

using foundation::Rect;
using foundation::Size;

PopUpButtonCell::PopUpButtonCell() : menu_(std::make_shared<Menu>()) {}

// A null menu becomes an empty one, so menu_ is never null and the other methods use it unchecked.
// The first item is selected, or none in an empty menu.
void PopUpButtonCell::setMenu(std::shared_ptr<Menu> menu) {
  menu_ = menu ? std::move(menu) : std::make_shared<Menu>();
  selectItemAtIndex(menu_->numberOfItems() > 0 ? 0 : -1);
}

// Any index out of range means no selection, which turns every item's state off. A pull-down cell
// records the index but leaves the item states alone.
void PopUpButtonCell::selectItemAtIndex(long index) {
  if (index < -1 || index >= menu_->numberOfItems()) index = -1;
  selected_ = index;
  if (!pullsDown_)
    for (long i = 0; i < menu_->numberOfItems(); ++i) menu_->itemAtIndex(i)->setState(i == index ? kOnState : kOffState);
  redisplay();
}

void PopUpButtonCell::setUsesItemFromMenu(bool uses) {
  usesItemFromMenu_ = uses;
  redisplay();
}

void PopUpButtonCell::setMenuItem(std::shared_ptr<MenuItem> item) {
  ownItem_ = std::move(item);
  redisplay();
}

// Takes the cell's own item, the first menu item of a pull-down, or the selected item, in that
// order. An attributed title is used as it is; with no item the text is empty.
AttributedString PopUpButtonCell::displayedText() const {
  auto item = !usesItemFromMenu_ ? ownItem_ : pullsDown_ ? menu_->itemAtIndex(0) : selectedItem();
  if (item && item->attributedTitle()) return *item->attributedTitle();
  return AttributedString(item ? item->title() : std::string(), titleAttributes());
}

// Measures every item, not just the selected one, so the size holds whichever is chosen. A widest
// title of 60.2 by 14 gives 95 by 22.
Size PopUpButtonCell::cellSize() const {
  double widest = 0, high = 0;
  for (const auto& item : menu_->items()) {
    const Size s = AttributedString(item->title(), titleAttributes()).size();
    widest = std::max(widest, s.width);
    high = std::max(high, s.height);
  }
  return {std::ceil(widest + 34), std::max(22.0, std::ceil(high + 6))};
}

// A frame 100 wide leaves a title from 8 to 78, clear of the arrows that start at 85.
Rect PopUpButtonCell::titleRectForBounds(const Rect& rect) const {
  Rect r = rect.insetBy(8, 2);
  r.size.width -= 14;  // the arrows
  return r;
}

void PopUpButtonCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  if (isBordered()) drawBezelWithFrame(cellFrame, controlView);
  // The arrows at the trailing end.
  const double x = cellFrame.maxX() - 15, y = cellFrame.midY();
  Color::colorWithCalibratedWhite(isEnabled() ? 0.2 : 0.6, 1).setFill();
  BezierPath up, down;
  // Keeps the upper arrow pointing up on screen whether y grows downward (flipped) or upward.
  const double sign = controlView.isFlipped() ? 1 : -1;
  up.moveToPoint({x, y - sign * 1.5});
  up.lineToPoint({x + 7, y - sign * 1.5});
  up.lineToPoint({x + 3.5, y - sign * 5.5});
  up.closePath();
  down.moveToPoint({x, y + sign * 1.5});
  down.lineToPoint({x + 7, y + sign * 1.5});
  down.lineToPoint({x + 3.5, y + sign * 5.5});
  down.closePath();
  up.fill();
  down.fill();
  drawInteriorWithFrame(cellFrame, controlView);
}

PopUpButton::PopUpButton(const Rect& frame, std::shared_ptr<PopUpButtonCell> cell)
    : Button(frame, cell ? std::static_pointer_cast<ButtonCell>(std::move(cell))
                         : std::static_pointer_cast<ButtonCell>(std::make_shared<PopUpButtonCell>())) {}

// The cast is unchecked: the button's cell must remain a PopUpButtonCell, as the constructor sets
// it up.
PopUpButtonCell& PopUpButton::popUpCell() const { return static_cast<PopUpButtonCell&>(*cell()); }

void PopUpButton::addItemWithTitle(const std::string& title) {
  auto m = menu();
  // A title already there moves to the end.
  if (long i = m->indexOfItemWithTitle(title); i >= 0) m->removeItemAtIndex(i);
  m->addItemWithTitle(title, {});
  // The first item added to an empty pop-up becomes the selected one.
  if (indexOfSelectedItem() < 0) selectItemAtIndex(0);
  setNeedsDisplay(true);
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (const auto& t : titles) addItemWithTitle(t);
}

void PopUpButton::removeAllItems() {
  menu()->removeAllItems();
  selectItemAtIndex(-1);
}

std::vector<std::string> PopUpButton::itemTitles() const {
  std::vector<std::string> titles;
  for (const auto& item : menu()->items()) titles.push_back(item->title());
  return titles;
}

void PopUpButton::selectItem(const std::shared_ptr<MenuItem>& item) { selectItemAtIndex(menu()->indexOfItem(item.get())); }

// An unknown tag leaves the selection as it was, unlike selectItemWithTitle, where an unknown
// title clears it.
bool PopUpButton::selectItemWithTag(long tag) {
  const long i = menu()->indexOfItemWithTag(tag);
  if (i < 0) return false;
  selectItemAtIndex(i);
  return true;
}

void PopUpButton::selectItemWithTitle(const std::string& title) { selectItemAtIndex(menu()->indexOfItemWithTitle(title)); }

std::string PopUpButton::titleOfSelectedItem() const {
  auto item = selectedItem();
  return item ? item->title() : std::string();
}

void PopUpButton::setTitle(std::string title) {
  // The title of a pop-up is an item: it is selected, added when missing.
  if (menu()->indexOfItemWithTitle(title) < 0) menu()->addItemWithTitle(title, {});
  selectItemWithTitle(title);
}

void PopUpButton::chooseItemAtIndex(long index) {
  auto item = itemAtIndex(index);
  // A disabled item or button changes nothing: no selection, no action.
  if (!item || !item->isEnabled() || !isEnabled()) return;
  // The action may release the button or swap its menu, so both are held until the end of the
  // call.
  auto self = weak_from_this().lock();
  auto m = menu();
  // Selecting comes before sending, so the action's receiver already reads the new choice.
  selectItemAtIndex(index);
  if (!item->action().empty()) {
    auto target = item->target();
    Application::shared()->sendAction(item->action(), target.get(), item.get());
  } else {
    auto target = cell()->target();
    sendAction(cell()->action(), target.get());
  }
  m->didSendActionForItemAtIndex(index);
}

// The superclass handles the press first, then the menu opens at the button's lower edge, which is
// maxY in flipped coordinates and minY otherwise. The callback holds the button weakly, so a
// choice arriving after the button is gone does nothing.
void PopUpButton::mouseDown(const Event& event) {
  if (!isEnabled()) return;
  Button::mouseDown(event);
  auto m = menu();
  // The backend shows the menu below the button and calls back with the choice.
  std::weak_ptr<PopUpButton> weak = std::static_pointer_cast<PopUpButton>(weak_from_this().lock());
  m->popUpMenu(*this, bounds().minX(), isFlipped() ? bounds().maxY() : bounds().minY(), [weak](long index) {
    if (auto button = weak.lock()) button->chooseItemAtIndex(index);
  });
}

// Ends the press and its highlight without sending an action; that is left to chooseItemAtIndex.
void PopUpButton::mouseUp(const Event&) {
  if (!isTrackingMouse()) return;
  endTracking();
  cell()->setHighlighted(false);
}

}  // namespace appkit

// Toolbars and the strip that shows them.
#include "appkit/toolbar.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/event.h"
#include "appkit/font.h"
#include "appkit/image.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;

// Builds toolbars from items a delegate makes, then draws them in a strip and handles clicks on
// them. The delegate's identifiers pass through insertItemWithItemIdentifier, which turns them
// into items. Changes of the items, the selection and the visibility are announced by key, and the
// strip observes those keys to redraw itself. A click runs from a window point to an item, then to
// the toolbar's selection and last to the item's action, sent through the application. Drawing and
// hit testing share frameOfItemAtIndex, so both use the same layout.
std::shared_ptr<ToolbarItem> ToolbarItem::create(std::string itemIdentifier) {
  return std::shared_ptr<ToolbarItem>(new ToolbarItem(std::move(itemIdentifier)));
}

bool ToolbarItem::sendAction() {
  if (action_.empty()) return false;
  // The handler may take this item out of its toolbar, so the item and its target are held until
  // the call returns. A target that has gone counts as none.
  auto keep = shared_from_this();
  auto target = target_.lock();
  return Application::shared()->sendAction(action_, target.get(), this);
}

std::shared_ptr<Toolbar> Toolbar::create(std::string identifier) {
  return std::shared_ptr<Toolbar>(new Toolbar(std::move(identifier)));
}

void Toolbar::setDelegate(const std::weak_ptr<ToolbarDelegate>& delegate) {
  delegate_ = delegate;
  auto strong = delegate_.lock();
  // A toolbar that already has items keeps them when its delegate is replaced. The defaults are
  // appended one by one and still pass the allowed check, so a default that is not allowed is left
  // out.
  if (!strong || !items_.empty()) return;
  for (const auto& identifier : strong->toolbarDefaultItemIdentifiers(*this))
    insertItemWithItemIdentifier(identifier, items_.size());
}

void Toolbar::insertItemWithItemIdentifier(const std::string& identifier, std::size_t index) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  auto allowed = delegate->toolbarAllowedItemIdentifiers(*this);
  if (std::find(allowed.begin(), allowed.end(), identifier) == allowed.end()) return;
  auto item = delegate->toolbarItemForItemIdentifier(*this, identifier, true);
  if (!item) return;
  // Every refusal comes before this point, so observers hear only of real insertions. With three
  // items, index 9 becomes 3 and the new item goes last.
  willChangeValueForKey("items");
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
  didChangeValueForKey("items");
}

void Toolbar::removeItemAtIndex(std::size_t index) {
  if (index >= items_.size()) return;
  willChangeValueForKey("items");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  didChangeValueForKey("items");
}

void Toolbar::setSelectedItemIdentifier(std::string identifier) {
  // An empty identifier clears the selection without asking the delegate. With no delegate the
  // selectable list is empty, so any other identifier is refused and the old selection stays.
  if (!identifier.empty()) {
    auto delegate = delegate_.lock();
    auto selectable = delegate ? delegate->toolbarSelectableItemIdentifiers(*this) : std::vector<std::string>{};
    if (std::find(selectable.begin(), selectable.end(), identifier) == selectable.end()) return;
  }
  setAutomatically("selectedItemIdentifier", selectedItemIdentifier_, std::move(identifier));
}

void Toolbar::setVisible(bool visible) { setAutomatically("visible", visible_, visible); }

const foundation::KeyValueClass& Toolbar::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<Toolbar>(Object::keyValueClass(), [](auto& c) {
    c.property("identifier", &Toolbar::identifier);
    c.property("selectedItemIdentifier", &Toolbar::selectedItemIdentifier);
    c.property("visible", &Toolbar::isVisible);
  });
  return cls;
}

// ---------------------------------------------------------------- the strip

ToolbarView::ToolbarView(const Rect& frame) : View(frame) {}

ToolbarView::~ToolbarView() = default;

void ToolbarView::setToolbar(const std::shared_ptr<Toolbar>& toolbar) {
  // The observations of the old toolbar go first, so that its later changes no longer redraw this
  // view.
  observations_.clear();
  toolbar_ = toolbar;
  if (toolbar_) {
    auto redraw = [this](const foundation::KeyValueChange&) { setNeedsDisplay(true); };
    for (const char* key : {"items", "selectedItemIdentifier", "visible"})
      observations_.push_back(toolbar_->observe(key, foundation::ObservingOptions::None, redraw));
  }
  setNeedsDisplay(true);
}

Rect ToolbarView::frameOfItemAtIndex(std::size_t index) const {
  // Items start 8 points from the left edge; index 2 begins at 8 + 2 * 108 = 224.
  return Rect(8 + static_cast<double>(index) * kItemWidth, 0, kItemWidth, bounds().size.height);
}

std::shared_ptr<ToolbarItem> ToolbarView::itemAtPoint(Point point) const {
  if (!toolbar_ || !toolbar_->isVisible()) return nullptr;
  const auto& items = toolbar_->items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (frameOfItemAtIndex(i).contains(point)) return items[i];
  return nullptr;
}

std::optional<std::string> ToolbarView::toolTipAtPoint(Point point) {
  auto item = itemAtPoint(point);
  // Having no answer lets toolTipAtWindowPoint go on to the view's own tip and then to its
  // superviews.
  if (!item || item->toolTip().empty()) return std::nullopt;
  return item->toolTip();
}

void ToolbarView::drawRect(const Rect&) {
  Color::colorWithCalibratedWhite(0.93, 1).setFill();
  BezierPath::fillRect(bounds());
  Color::colorWithCalibratedWhite(0.75, 1).setFill();
  // The view is flipped, so this one-point line lies along the bottom edge.
  BezierPath::fillRect(Rect(0, bounds().size.height - 1, bounds().size.width, 1));
  if (!toolbar_ || !toolbar_->isVisible()) return;
  const auto& items = toolbar_->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = *items[i];
    Rect frame = frameOfItemAtIndex(i);
    if (item.itemIdentifier() == toolbar_->selectedItemIdentifier()) {
      Color::colorWithCalibratedWhite(0.82, 1).setFill();
      BezierPath::bezierPathWithRoundedRect(Rect(frame.origin.x + 2, 3, frame.size.width - 4, frame.size.height - 7), 5, 5)
          .fill();
    }
    // The image is centred: (108 - 32) / 2 leaves 38 points on each side. It ends at y 37, just
    // above the label at 39.
    if (auto image = item.image()) image->drawInRect(Rect(frame.origin.x + (frame.size.width - 32) / 2, 5, 32, 32));
    TextAttributes attributes;
    attributes.font = *Font::systemFontOfSize(11);
    attributes.alignment = TextAlignment::Center;
    AttributedString(item.label(), attributes).drawInRect(Rect(frame.origin.x, 39, frame.size.width, 16));
  }
}

void ToolbarView::mouseDown(const Event& event) {
  auto item = itemAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
  if (!item) return;
  // The local reference keeps the toolbar alive if an observer or the action gives the view
  // another one. The selection is set before the action is sent, so the handler already sees it;
  // an item that is not selectable still sends its action.
  auto toolbar = toolbar_;
  toolbar->setSelectedItemIdentifier(item->itemIdentifier());
  item->sendAction();
}

}  // namespace appkit

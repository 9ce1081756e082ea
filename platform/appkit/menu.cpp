// Menus and menu items.
#include "appkit/menu.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/view.h"
#include "appkit/window_backend.h"
#include "foundation/notification_center.h"

namespace appkit {

// Keeps a tree of menus and items linked downwards by shared pointers and upwards by weak ones,
// and counts changes along it. A change to an item's title, image, state or submenu goes to its
// menu, whose changed() raises version_ and passes the call on to the supermenu. Before a menu is
// tracked or searched for a key, update() lets the delegate fill it and the targets enable its
// items. A choice by key or index then ends in performActionForItemAtIndex, which sends the action
// and posts a notification. Several methods call shared_from_this, so a menu must be owned by a
// shared_ptr.
const std::string kMenuDidBeginTrackingNotification = "MenuDidBeginTrackingNotification";
const std::string kMenuDidSendActionNotification = "MenuDidSendActionNotification";

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

// Calling setEnabled(true) later does not make a separator choosable, because isEnabled() also
// tests separator_.
std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

// An item in no menu has no version to raise; inserting it later counts as a change of that menu.
void MenuItem::changed() {
  if (auto m = menu()) m->changed();
}

void MenuItem::setTitle(std::string title) {
  attributedTitle_.reset();
  setAutomatically("title", title_, std::move(title));
  changed();
}

// The text is copied out before the title is moved from, so title() and title searches keep
// working on the plain string.
void MenuItem::setAttributedTitle(AttributedString title) {
  std::string text = title.string();
  setAutomatically("title", title_, std::move(text));
  attributedTitle_ = std::move(title);
  changed();
}

void MenuItem::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  changed();
}

void MenuItem::setState(int state) {
  setAutomatically("state", state_, state);
  changed();
}

// An unchanged value returns early because update() calls this for validated items on each opening
// and key search; otherwise version() would rise each time and a backend would build its copy
// again for nothing.
void MenuItem::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  setAutomatically("enabled", enabled_, enabled);
  changed();
}

void MenuItem::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  changed();
}

// The old submenu loses its upward link first, so its later changes no longer count here. The new
// one is linked only if this item is already in a menu; otherwise insertItem sets the link.
void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
  if (submenu_) submenu_->supermenu_.reset();
  submenu_ = std::move(submenu);
  if (submenu_)
    if (auto m = menu()) submenu_->supermenu_ = m;
  changed();
}

Menu::Menu(std::string title) : title_(std::move(title)) {}

Menu::~Menu() {
  for (const auto& item : items_) item->menu_.reset();
}

// Climbs to the top: a new title on an item two levels down raises the version of its own menu,
// the one above and the root by one each, so a backend need only compare the root's.
void Menu::changed() {
  ++version_;
  if (auto super = supermenu()) super->changed();
}

void Menu::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) { insertItem(item, numberOfItems()); }

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, std::string action, std::string keyEquivalent) {
  auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
  addItem(item);
  return item;
}

// An index equal to the count appends. An item already in this menu stays where it is, while one
// from another menu is taken out there first, which keeps an item in one menu at a time and raises
// both versions.
void Menu::insertItem(const std::shared_ptr<MenuItem>& item, long index) {
  if (!item || index < 0 || index > numberOfItems()) return;
  if (auto old = item->menu()) {
    if (old.get() == this) return;
    old->removeItem(item);
  }
  items_.insert(items_.begin() + index, item);
  auto self = std::static_pointer_cast<Menu>(shared_from_this());
  item->menu_ = self;
  if (item->submenu_) item->submenu_->supermenu_ = self;
  changed();
}

// An item that is not here gives index -1, which removeItemAtIndex ignores.
void Menu::removeItem(const std::shared_ptr<MenuItem>& item) { removeItemAtIndex(indexOfItem(item.get())); }

void Menu::removeItemAtIndex(long index) {
  if (index < 0 || index >= numberOfItems()) return;
  // This copy keeps the item alive after the erase, so its links can still be cleared.
  auto item = items_[index];
  items_.erase(items_.begin() + index);
  item->menu_.reset();
  if (item->submenu_) item->submenu_->supermenu_.reset();
  changed();
}

void Menu::removeAllItems() {
  for (const auto& item : items_) item->menu_.reset();
  items_.clear();
  changed();
}

// Gives nullptr out of range, which lets the lookups below pass on the -1 of a failed search.
std::shared_ptr<MenuItem> Menu::itemAtIndex(long index) const {
  return index >= 0 && index < numberOfItems() ? items_[index] : nullptr;
}

long Menu::indexOfItem(const MenuItem* item) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item) return static_cast<long>(i);
  return -1;
}

// The first match wins. Tags start at 0, so a search for 0 finds the first item that was never
// given one, separators included.
long Menu::indexOfItemWithTag(long tag) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->tag() == tag) return static_cast<long>(i);
  return -1;
}

long Menu::indexOfItemWithTitle(const std::string& title) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->title() == title) return static_cast<long>(i);
  return -1;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
  return itemAtIndex(indexOfItemWithTitle(title));
}

void Menu::update() {
  // Holds the menu while delegate and validators run, as they may drop its last other reference.
  auto self = shared_from_this();
  if (auto d = delegate()) {
    d->menuNeedsUpdate(*this);
    const long count = d->numberOfItemsInMenu(*this);
    // Items are added or removed at the end only, so existing ones are reused: with 5 items and a
    // count of 3, indexes 4 and 3 go and the first three are filled again. A count of 0 empties
    // the menu; a negative one leaves it as it is.
    if (count >= 0) {
      while (numberOfItems() > count) removeItemAtIndex(numberOfItems() - 1);
      while (numberOfItems() < count) addItem(std::make_shared<MenuItem>());
      for (long i = 0; i < count; ++i)
        if (!d->updateItem(*this, *items_[i], i, false)) break;
    }
  }
  if (!autoenables_) return;
  for (const auto& item : items_) {
    auto target = item->target();
    // Items whose target is gone or is no validator keep their enabled state.
    if (auto* validator = dynamic_cast<MenuItemValidator*>(target.get()))
      item->setEnabled(validator->validateMenuItem(*item));
  }
}

void Menu::beginTracking() {
  auto self = shared_from_this();
  foundation::NotificationCenter::defaultCenter().postNotificationName(kMenuDidBeginTrackingNotification, self);
  update();
}

bool Menu::performKeyEquivalent(const Event& event) {
  if (event.type() != EventType::KeyDown) return false;
  update();
  // Only these four modifiers are compared, and exactly: Shift+Command does not match an item with
  // Command alone, while other flags in the event are ignored.
  const unsigned relevant = kEventModifierShift | kEventModifierControl | kEventModifierOption | kEventModifierCommand;
  const auto items = items_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // Submenus come before the item's own key and before the hidden test, so keys inside a hidden
    // item's submenu still work.
    if (item->submenu_ && item->submenu_->performKeyEquivalent(event)) return true;
    if (item->keyEquivalent().empty() || item->isHidden()) continue;
    if (item->keyEquivalent() != event.charactersIgnoringModifiers() ||
        (event.modifierFlags() & relevant) != (item->keyEquivalentModifierMask() & relevant))
      continue;
    // A disabled match ends the search of this menu; a supermenu sees the false as no match and
    // goes on to its next item.
    if (!item->isEnabled()) return false;
    return performActionForItemAtIndex(static_cast<long>(i));
  }
  return false;
}

bool Menu::performActionForItemAtIndex(long index) {
  auto item = itemAtIndex(index);
  if (!item || !item->isEnabled()) return false;
  // The item holds its target weakly, so this reference keeps it alive during the send; self does
  // the same for the menu, which is still needed for the notification. That is posted whatever
  // sendAction returned.
  auto target = item->target();
  auto self = shared_from_this();
  const bool sent = Application::shared()->sendAction(item->action(), target.get(), item.get());
  didSendActionForItemAtIndex(index);
  return sent;
}

void Menu::didSendActionForItemAtIndex(long index) {
  foundation::NotificationCenter::defaultCenter().postNotificationName(
      kMenuDidSendActionNotification, std::static_pointer_cast<Menu>(shared_from_this()),
      {{"MenuItemIndex", foundation::PropertyValue(static_cast<std::int64_t>(index))}});
}

bool Menu::popUpMenu(View& view, double x, double y, std::function<void(long index)> onChoice) {
  // Runs before the backend is looked up, so the notification and the update happen headless too.
  beginTracking();
  auto backend = windowBackend();
  if (!backend) return false;
  if (!onChoice) {
    // A weak pointer keeps the stored callback from owning the menu; a choice that arrives after
    // the menu is gone does nothing.
    std::weak_ptr<Menu> weak = std::static_pointer_cast<Menu>(shared_from_this());
    onChoice = [weak](long index) {
      if (auto m = weak.lock()) m->performActionForItemAtIndex(index);
    };
  }
  return backend->popUpMenu(*this, view, {x, y}, std::move(onChoice));
}

}  // namespace appkit

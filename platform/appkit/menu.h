// Menus and their items: titles, tags, images, represented objects, states,
// separators, key equivalents and submenus, with each item's action sent to
// its target (or along the responder chain) when it is chosen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/attributed_string.h"
#include "foundation/key_value.h"
#include "foundation/property_value.h"

namespace appkit {

// Posted through the default notification centre, with the menu as its
// object, when the user starts working in a menu: the menu bar opens or a
// menu pops up.
extern const std::string kMenuDidBeginTrackingNotification;

class Event;
class Image;
class Menu;
class View;

// Posted by a menu, as its object, after the action of one of its items was
// sent (also when a pop-up button chose the item); user info
// "MenuItemIndex", the item's index.
extern const std::string kMenuDidSendActionNotification;

// Contract.
// - The item's menu and target are not retained; its submenu is.
// - A separator has no title, is disabled and has the tag given (0).
class MenuItem : public foundation::Object {
 public:
  MenuItem() = default;
  MenuItem(std::string title, std::string action, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separatorItem();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // A title with attributes of its own, shown in place of the title (which
  // becomes its text); setTitle drops it.
  const std::optional<AttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(AttributedString title);
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const foundation::PropertyValue& representedObject() const { return representedObject_; }
  void setRepresentedObject(foundation::PropertyValue object) { representedObject_ = std::move(object); }
  int state() const { return state_; }
  void setState(int state);
  bool isEnabled() const { return enabled_ && !separator_; }
  void setEnabled(bool enabled);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isSeparatorItem() const { return separator_; }

  std::shared_ptr<foundation::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<foundation::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  unsigned keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(unsigned mask) { keyModifiers_ = mask; }

  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu);
  bool hasSubmenu() const { return submenu_ != nullptr; }
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

 private:
  friend class Menu;
  void changed();
  std::string title_;
  std::optional<AttributedString> attributedTitle_;
  long tag_ = 0;
  std::shared_ptr<Image> image_;
  foundation::PropertyValue representedObject_;
  int state_ = 0;
  bool enabled_ = true;
  bool hidden_ = false;
  bool separator_ = false;
  std::weak_ptr<foundation::Object> target_;
  std::string action_;
  std::string keyEquivalent_;
  unsigned keyModifiers_ = 0;
  std::shared_ptr<Menu> submenu_;
  std::weak_ptr<Menu> menu_;
};

// A menu's delegate; every operation is optional.
class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // Before the menu is shown or searched for a key equivalent.
  virtual void menuNeedsUpdate(Menu&) {}
  // With numberOfItems (≥ 0) the menu is given that many items, each filled
  // by updateItem; a negative number leaves the items alone.
  virtual long numberOfItemsInMenu(Menu&) { return -1; }
  // Fills item number index; false (or shouldCancel set) stops the update.
  virtual bool updateItem(Menu&, MenuItem&, long index, bool shouldCancel) {
    (void)index;
    (void)shouldCancel;
    return true;
  }
};

// Contract.
// - A menu holds its items; an item belongs to one menu at a time.
// - performActionForItemAtIndex sends the item's action to its target (the
//   responder chain with none), with the item as sender.
// - update() runs before the menu is shown: the delegate's operations, then,
//   with autoenablesItems, each item with a target that validates (a
//   MenuItemValidator) is enabled by it.
// - version() counts the changes of the menu, its items and submenus, so a
//   backend knows when to build its copy again.
class Menu : public foundation::Object {
 public:
  explicit Menu(std::string title = {});
  ~Menu() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  long numberOfItems() const { return static_cast<long>(items_.size()); }
  void addItem(const std::shared_ptr<MenuItem>& item);
  std::shared_ptr<MenuItem> addItemWithTitle(std::string title, std::string action, std::string keyEquivalent = {});
  void insertItem(const std::shared_ptr<MenuItem>& item, long index);
  void removeItem(const std::shared_ptr<MenuItem>& item);
  void removeItemAtIndex(long index);
  void removeAllItems();
  std::shared_ptr<MenuItem> itemAtIndex(long index) const;
  long indexOfItem(const MenuItem* item) const;
  long indexOfItemWithTag(long tag) const;
  long indexOfItemWithTitle(const std::string& title) const;
  std::shared_ptr<MenuItem> itemWithTag(long tag) const;
  std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
  std::shared_ptr<Menu> supermenu() const { return supermenu_.lock(); }

  void setDelegate(const std::shared_ptr<MenuDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<MenuDelegate> delegate() const { return delegate_.lock(); }
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool autoenables) { autoenables_ = autoenables; }
  void update();

  // The user started working in this menu (the backend calls it as the menu
  // bar or a pop-up opens): the did-begin-tracking notice, then update().
  void beginTracking();

  bool performKeyEquivalent(const Event& event);
  bool performActionForItemAtIndex(long index);
  // Posts kMenuDidSendActionNotification for the item.
  void didSendActionForItemAtIndex(long index);
  // Shows the menu through the window backend, its top left corner at the
  // view's point; the choice goes to onChoice (by default
  // performActionForItemAtIndex). False headless (nothing is shown or
  // chosen).
  bool popUpMenu(View& view, double x, double y, std::function<void(long index)> onChoice = {});

  unsigned long version() const { return version_; }

 private:
  friend class MenuItem;
  void changed();
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::weak_ptr<MenuDelegate> delegate_;
  std::weak_ptr<Menu> supermenu_;
  bool autoenables_ = true;
  unsigned long version_ = 0;
};

// A target that decides whether a menu item for it is enabled.
class MenuItemValidator {
 public:
  virtual ~MenuItemValidator() = default;
  virtual bool validateMenuItem(MenuItem& item) = 0;
};

}  // namespace appkit

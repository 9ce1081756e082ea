// Pop-up buttons: a button that shows the title of the selected item of its
// menu and lets the user choose another from the menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/button.h"
#include "appkit/menu.h"

namespace appkit {

// Contract.
// - The cell holds the menu and the selected index (-1: none); its title is
//   the selected item's. Selecting an item sets the items' states (the
//   selected one on).
// - A cell that does not use the item from the menu shows an item of its
//   own (menuItem, its attributed title when it has one) whatever is
//   selected; the owner renews it.
// - A click shows the menu through the window backend; choosing an item
//   selects it and sends the item's action when it has one, else the
//   button's. Headless nothing is shown: choose with selectItemAtIndex and
//   performClick (or chooseItemAtIndex, which does both as a user would).
class PopUpButtonCell : public ButtonCell {
 public:
  PopUpButtonCell();

  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu);
  long indexOfSelectedItem() const { return selected_; }
  void selectItemAtIndex(long index);
  std::shared_ptr<MenuItem> selectedItem() const { return menu_->itemAtIndex(selected_); }
  bool pullsDown() const { return pullsDown_; }
  void setPullsDown(bool pulls) { pullsDown_ = pulls; }
  bool usesItemFromMenu() const { return usesItemFromMenu_; }
  void setUsesItemFromMenu(bool uses);
  // The item shown: the cell's own when it does not use the menu's, else
  // the selected one.
  std::shared_ptr<MenuItem> menuItem() const { return usesItemFromMenu_ ? selectedItem() : ownItem_; }
  void setMenuItem(std::shared_ptr<MenuItem> item);

  AttributedString displayedText() const override;
  foundation::Size cellSize() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, View& controlView) override;

 private:
  std::shared_ptr<Menu> menu_;
  long selected_ = -1;
  bool pullsDown_ = false;
  bool usesItemFromMenu_ = true;
  std::shared_ptr<MenuItem> ownItem_;
};

class PopUpButton : public Button {
 public:
  explicit PopUpButton(const foundation::Rect& frame = {}, std::shared_ptr<PopUpButtonCell> cell = nullptr);

  PopUpButtonCell& popUpCell() const;
  std::shared_ptr<Menu> menu() const { return popUpCell().menu(); }
  void setMenu(std::shared_ptr<Menu> menu) { popUpCell().setMenu(std::move(menu)); }
  void addItemWithTitle(const std::string& title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  void removeAllItems();
  long numberOfItems() const { return menu()->numberOfItems(); }
  std::shared_ptr<MenuItem> itemAtIndex(long index) const { return menu()->itemAtIndex(index); }
  std::vector<std::string> itemTitles() const;
  std::shared_ptr<MenuItem> lastItem() const { return itemAtIndex(numberOfItems() - 1); }
  void selectItemAtIndex(long index) { popUpCell().selectItemAtIndex(index); }
  void selectItem(const std::shared_ptr<MenuItem>& item);
  bool selectItemWithTag(long tag);
  void selectItemWithTitle(const std::string& title);
  long indexOfSelectedItem() const { return popUpCell().indexOfSelectedItem(); }
  std::shared_ptr<MenuItem> selectedItem() const { return popUpCell().selectedItem(); }
  std::string titleOfSelectedItem() const;
  void setTitle(std::string title) override;
  // Selects the item and sends its action (else the button's), as a choice
  // from the shown menu does.
  void chooseItemAtIndex(long index);

  void mouseDown(const Event& event) override;
  void mouseUp(const Event& event) override;

 protected:
  bool clickChangesState() const override { return false; }
};

}  // namespace appkit

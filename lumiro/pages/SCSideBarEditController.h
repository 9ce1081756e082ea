// The side bar's edit pane: the colour, straighten and crop sections
// stacked from the top, at most one of them open, and the main window told
// which editing operation to run when a section opens or closes.
#pragma once

#include <memory>
#include <vector>

#include "appkit/view_controller.h"
#include "lumiro/pages/SCCollapsibleBox.h"

// All required; the main window reads the section's state to know whether
// the mode starts or ends.
class SCSideBarEditControllerDelegate {
 public:
  virtual ~SCSideBarEditControllerDelegate() = default;
  virtual void processAdjustOperation() = 0;
  virtual void processStaightenOperation() = 0;
  virtual void processCropOperation() = 0;
};

// Contract.
// - The pane's view is a plain view laid out by constraints: each section
//   15 points from the sides (priority 900, at least 15 required), 15 below
//   the one above it, all of one width.
// - While a section opens or closes every section is disabled, so no
//   second one can start meanwhile; opening one first closes any other
//   silently.
// - Main thread only.
class SCSideBarEditController : public appkit::ViewController, public SCCollapsibleBoxDelegate {
 public:
  // The sections of the three shared panels.
  static std::shared_ptr<SCSideBarEditController> initWithNibName();
  // The given sections (colour, straighten, crop); nothing without all three.
  static std::shared_ptr<SCSideBarEditController> initWithSections(const std::shared_ptr<SCCollapsibleBox>& adjust,
                                                                  const std::shared_ptr<SCCollapsibleBox>& straighten,
                                                                  const std::shared_ptr<SCCollapsibleBox>& crop);
  // Clears the sections' delegate.
  ~SCSideBarEditController() override;

  std::shared_ptr<SCSideBarEditControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCSideBarEditControllerDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<SCCollapsibleBox>& adjustView() const { return adjust_; }
  const std::shared_ptr<SCCollapsibleBox>& straightenView() const { return straighten_; }
  const std::shared_ptr<SCCollapsibleBox>& cropView() const { return crop_; }

  bool respondsToSelector(const std::string&) const override { return true; }
  void collapsibleBoxWillExpand(SCCollapsibleBox& box) override;
  void collapsibleBoxWillCollapse(SCCollapsibleBox& box) override;
  void collapsibleBoxDidExpand(SCCollapsibleBox& box) override;
  void collapsibleBoxDidCollapse(SCCollapsibleBox& box) override;
  // Closes the open section and tells the delegate.
  void collapseAnyExpandedSubView() { collapseAnyExpandedSubviewExcluding(nullptr, true); }
  // Closes every open section but `excluded`: telling the delegate
  // (setExpanded) or silently.
  void collapseAnyExpandedSubviewExcluding(const SCCollapsibleBox* excluded, bool shouldNotify);
  void notifyViewExpandedStateChanged(SCCollapsibleBox& box);
  bool isAnyEditViewExpanded() const;
  // Adds the view under `above` (at the top without one), with the margins.
  void addSubview(const std::shared_ptr<appkit::View>& view, const std::shared_ptr<appkit::View>& above);

  static constexpr double kMarginSize = 15;
  static constexpr double kPaneWidth = 270;

 private:
  SCSideBarEditController() = default;
  std::vector<std::shared_ptr<SCCollapsibleBox>> sections() const;
  void setSectionsEnabled(bool enabled);

  std::weak_ptr<SCSideBarEditControllerDelegate> delegate_;
  std::shared_ptr<SCCollapsibleBox> adjust_, straighten_, crop_;
};

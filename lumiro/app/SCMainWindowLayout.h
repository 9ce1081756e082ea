// The layout of Lumiro's main window, built in code: the footer with its
// seven button views and the zoom slider between its zoom-out and zoom-in
// buttons, and above it the banner area (81 points high, at the top), the
// split view of the thumbnail column and the preview (the canvas in its
// scroll view, with the scanner hint over it) and the side bar's container
// at the right edge (no wider than its width constraint, 0 at first), in the
// window's start state (the footer disabled, the banner area shown, the
// thumbnail column hidden). The main window controller becomes the buttons'
// and the hint's delegate.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "appkit/button.h"
#include "appkit/image_view.h"
#include "appkit/layout_constraint.h"
#include "appkit/slider.h"
#include "appkit/scroll_view.h"
#include "appkit/split_view.h"
#include "appkit/window.h"
#include "lumiro/app/SCButtonView.h"
#include "lumiro/app/SCScannedImageListTV.h"
#include "lumiro/app/SCUserAssistingView.h"
#include "lumiro/pages/SCCanvas.h"

struct SCMainWindowLayout {
  static constexpr double kFooterHeight = 50;
  static constexpr double kButtonWidth = 40;
  static constexpr double kButtonHeight = 36;
  static constexpr double kBannerHeight = 81;
  static constexpr double kThumbnailColumnWidth = 180;
  static constexpr double kZoomSliderWidth = 110;
  static constexpr double kZoomButtonSize = 18;

  std::shared_ptr<appkit::View> footer;
  std::shared_ptr<SCAddButtonView> addButton;
  std::shared_ptr<SCRemoveButtonView> removeButton;
  std::shared_ptr<SCBatchButtonView> batchButton;
  std::shared_ptr<SCPushInButtonView> rotateButton;
  std::shared_ptr<SCToggleEditButtonView> editButton;
  std::shared_ptr<SCToggleInfoButtonView> infoButton;
  std::shared_ptr<SCNormalButtonView> sendButton;
  // The glyph in the middle of each footer button (it takes no clicks).
  std::map<const SCButtonView*, std::shared_ptr<appkit::ImageView>> buttonGlyphs;
  // Everything above the footer.
  std::shared_ptr<appkit::View> canvasArea;
  std::shared_ptr<appkit::View> bannerContainer;
  std::shared_ptr<appkit::SplitView> scanPreviewSplitView;
  std::shared_ptr<appkit::View> thumbnailColumn;
  // The page list's table (column "Scanned Images") in its scroll view,
  // filling the thumbnail column.
  std::shared_ptr<appkit::ScrollView> thumbnailScrollView;
  std::shared_ptr<SCScannedImageListTV> scanThumbnailView;
  std::shared_ptr<appkit::View> previewArea;
  std::shared_ptr<appkit::ScrollView> canvasContainerView;
  std::shared_ptr<SCCanvas> canvasView;
  std::shared_ptr<SCUserAssistingView> assistingView;
  // The canvas's zoom between its smallest and largest value, and the
  // buttons that jump to either end.
  std::shared_ptr<appkit::Slider> zoomSlider;
  std::shared_ptr<appkit::Button> zoomOutButton;
  std::shared_ptr<appkit::Button> zoomInButton;
  // The side bar: its drawn background holds the shown pane; pinned to the
  // right edge and the full height of the area above the footer, as wide as
  // its width constraint. The split view ends where it begins.
  std::shared_ptr<appkit::View> sideBarContainer;
  std::shared_ptr<appkit::LayoutConstraint> sideBarWidthConstraint;

  // Shows or hides the banner area; the split view takes the rest.
  void setBannerAreaShown(bool shown) const;
  bool isBannerAreaShown() const { return bannerContainer && !bannerContainer->isHidden(); }
  // Shows the thumbnail column at its width, or hides it.
  void setThumbnailColumnShown(bool shown) const;
  // Shows the bundle image of this name on the button (none for "").
  void setButtonImageName(const SCButtonView& button, const std::string& name) const;
  // Places the banner area and the split view for what shows, the split
  // view up to the side bar.
  void arrange() const;
};

// Builds the layout into the window's content view (which it replaces) at
// the window's size; the views follow the window's size. The hint's
// background is the canvas grey of the user default
// "CanvasBackgroundColorFactor" (50 unless set): factor / 256.
SCMainWindowLayout SCBuildMainWindowLayout(appkit::Window& window);

// The canvas grey for a factor.
appkit::Color SCCanvasBackgroundColor(double factor);

// The main window's layout: footer, zoom controls, canvas area and side bar.
#include "lumiro/app/SCMainWindowLayout.h"

#include <algorithm>
#include <functional>

#include "appkit/bezier_path.h"
#include "appkit/image.h"
#include "lumiro/pages/SCCenteringClipView.h"
#include "lumiro/pages/SCSideBarView.h"
#include "foundation/user_defaults.h"

using appkit::Color;
using foundation::Rect;

namespace {

// The footer's background: a dark bar with a lighter top edge.
class SCFooterView : public appkit::View {
 public:
  using View::View;
  // The whole bounds are painted, whatever part was asked for, so the result never depends on the
  // dirty rectangle.
  void drawRect(const Rect&) override {
    const Rect b = bounds();
    Color::colorWithCalibratedWhite(0.16, 1).setFill();
    appkit::rectFill(b);
    Color::colorWithCalibratedWhite(0.3, 1).setFill();
    // Painted after the dark fill, which would otherwise cover it. The y axis points up here, so
    // maxY - 1 is the topmost unit of the bar.
    appkit::rectFill(Rect(b.minX(), b.maxY() - 1, b.width(), 1));
  }
};

// A footer button's glyph: drawn over the button, clicks go to the button.
class SCFooterGlyphView : public appkit::ImageView {
 public:
  using ImageView::ImageView;
  // Returning null drops the glyph from the hit search, which then settles on the button beneath
  // it.
  std::shared_ptr<appkit::View> hitTest(foundation::Point) override { return nullptr; }
};

// A zoom button of the footer: a light minus or plus, dimmed while disabled.
class SCZoomButton : public appkit::Button {
 public:
  SCZoomButton(const Rect& frame, bool plus) : appkit::Button(frame), plus_(plus) { setBordered(false); }
  // The enabled state is read at drawing time, so the dimming needs no state of its own. The bars
  // are laid out from the centre: in a 20 by 20 button the horizontal one covers x 5 to 15 and y 9
  // to 11, and the plus adds the same bar turned upright.
  void drawRect(const Rect&) override {
    const Rect b = bounds();
    Color::colorWithCalibratedWhite(isEnabled() ? 0.85 : 0.45, 1).setFill();
    const double len = 10, thick = 2;
    appkit::rectFill(Rect(b.midX() - len / 2, b.midY() - thick / 2, len, thick));
    if (plus_) appkit::rectFill(Rect(b.midX() - thick / 2, b.midY() - len / 2, thick, len));
  }

 private:
  bool plus_;
};

// The area above the footer: its constraints place the side bar, then the
// banner area and the split view are placed around it.
class SCCanvasAreaView : public appkit::View {
 public:
  using View::View;
  // The base class runs first so that the constraints are resolved before the remaining parts are
  // arranged.
  void layout() override {
    View::layout();
    if (arrange_) arrange_();
  }
  // Empty until the builder has made all the parts it needs; a layout pass before then applies
  // only the constraints.
  std::function<void()> arrange_;
};

}  // namespace

// The multiplier is 1/256, so a factor of 50 gives 0.1953 for each of the three channels, a dark
// grey, and 256 would give white. The factor is not clamped here.
Color SCCanvasBackgroundColor(double factor) {
  const double g = factor * 0.00390625;
  return Color::colorWithCalibratedRed(g, g, g, 1);
}

// Frames are worked out once from the window's size at the time of the call. After that the
// autoresizing masks, the side bar's constraints and arrange() keep the parts in place. The
// returned struct shares ownership of the views with the view tree, so its const methods can still
// change them.
SCMainWindowLayout SCBuildMainWindowLayout(appkit::Window& window) {
  SCMainWindowLayout layout;
  const auto size = window.frame().size;
  auto content = std::make_shared<appkit::View>(Rect(0, 0, size.width, size.height));
  window.setContentView(content);

  layout.footer = std::make_shared<SCFooterView>(Rect(0, 0, size.width, SCMainWindowLayout::kFooterHeight));
  layout.footer->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMaxYMargin);
  content->addSubview(layout.footer);

  const double y = (SCMainWindowLayout::kFooterHeight - SCMainWindowLayout::kButtonHeight) / 2;
  // Centres the button vertically in the footer. The mask names the margin that may stretch: the
  // right one for the left-hand group, the left one for the right-hand group, so each group keeps
  // its distance from its own edge when the window is resized.
  auto place = [&](const std::shared_ptr<SCButtonView>& button, double x, unsigned mask) {
    button->setFrame(Rect(x, y, SCMainWindowLayout::kButtonWidth, SCMainWindowLayout::kButtonHeight));
    button->setAutoresizingMask(mask);
    layout.footer->addSubview(button);
    auto glyph = std::make_shared<SCFooterGlyphView>(
        Rect((SCMainWindowLayout::kButtonWidth - 24) / 2, (SCMainWindowLayout::kButtonHeight - 24) / 2, 24, 24));
    button->addSubview(glyph);
    // Keyed by the button's address, which is how setButtonImageName() finds the glyph again. The
    // layout holds the buttons as well, so the keys stay valid as long as it does.
    layout.buttonGlyphs[button.get()] = glyph;
  };
  layout.addButton = std::make_shared<SCAddButtonView>();
  layout.removeButton = std::make_shared<SCRemoveButtonView>();
  layout.batchButton = std::make_shared<SCBatchButtonView>();
  layout.rotateButton = std::make_shared<SCPushInButtonView>();
  layout.editButton = std::make_shared<SCToggleEditButtonView>();
  layout.infoButton = std::make_shared<SCToggleInfoButtonView>();
  layout.sendButton = std::make_shared<SCNormalButtonView>();
  const double step = SCMainWindowLayout::kButtonWidth + 8;
  place(layout.addButton, 12, appkit::kViewMaxXMargin);
  place(layout.removeButton, 12 + step, appkit::kViewMaxXMargin);
  place(layout.batchButton, 12 + 2 * step, appkit::kViewMaxXMargin);
  place(layout.rotateButton, 12 + 3 * step, appkit::kViewMaxXMargin);
  // The right-hand group counts back from the window's edge; the + 8 takes off the gap that the
  // last step would leave after the final button. With buttons 40 wide, step is 48 and the send
  // button runs from width - 52 to width - 12, matching the margin of 12 on the left.
  place(layout.editButton, size.width - 12 - 3 * step + 8, appkit::kViewMinXMargin);
  place(layout.infoButton, size.width - 12 - 2 * step + 8, appkit::kViewMinXMargin);
  place(layout.sendButton, size.width - 12 - step + 8, appkit::kViewMinXMargin);

  // The zoom controls in the middle of the footer.
  const double zoomWidth = SCMainWindowLayout::kZoomSliderWidth + 2 * SCMainWindowLayout::kZoomButtonSize + 8;
  // The 8 in zoomWidth is two gaps of 4, one on each side of the slider. The three controls are
  // centred as one block.
  const double zoomX = (size.width - zoomWidth) / 2;
  const double zoomY = (SCMainWindowLayout::kFooterHeight - SCMainWindowLayout::kZoomButtonSize) / 2;
  // With both side margins flexible, the block stays in the middle as the footer changes width.
  const unsigned centred = appkit::kViewMinXMargin | appkit::kViewMaxXMargin;
  layout.zoomOutButton = std::make_shared<SCZoomButton>(
      Rect(zoomX, zoomY, SCMainWindowLayout::kZoomButtonSize, SCMainWindowLayout::kZoomButtonSize), false);
  layout.zoomSlider = std::make_shared<appkit::Slider>(
      Rect(zoomX + SCMainWindowLayout::kZoomButtonSize + 4, (SCMainWindowLayout::kFooterHeight - 21) / 2,
           SCMainWindowLayout::kZoomSliderWidth, 21));
  layout.zoomSlider->setMinValue(1.0);
  layout.zoomSlider->setMaxValue(2.0);
  layout.zoomSlider->setDoubleValue(1.0);
  layout.zoomInButton = std::make_shared<SCZoomButton>(
      Rect(zoomX + zoomWidth - SCMainWindowLayout::kZoomButtonSize, zoomY, SCMainWindowLayout::kZoomButtonSize,
           SCMainWindowLayout::kZoomButtonSize),
      true);
  // Disabled with the rest of the footer at the start.
  for (const std::shared_ptr<appkit::Control>& v : std::vector<std::shared_ptr<appkit::Control>>{
           layout.zoomOutButton, layout.zoomSlider, layout.zoomInButton}) {
    v->setAutoresizingMask(centred);
    v->setEnabled(false);
    layout.footer->addSubview(v);
  }

  // A window lower than the footer gives a canvas of height 0, not a negative one.
  const double canvasHeight = std::max(0.0, size.height - SCMainWindowLayout::kFooterHeight);
  auto canvasArea =
      std::make_shared<SCCanvasAreaView>(Rect(0, SCMainWindowLayout::kFooterHeight, size.width, canvasHeight));
  // The local variable keeps the concrete type, which is private to this file, because arrange_ is
  // set through it further down.
  layout.canvasArea = canvasArea;
  layout.canvasArea->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  content->addSubview(layout.canvasArea);

  // This frame and the split view's are provisional: the layout() call near the end runs
  // arrange(), which sets both.
  layout.bannerContainer = std::make_shared<appkit::View>(
      Rect(0, canvasHeight - SCMainWindowLayout::kBannerHeight, size.width, SCMainWindowLayout::kBannerHeight));
  layout.bannerContainer->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMinYMargin);
  layout.canvasArea->addSubview(layout.bannerContainer);

  layout.scanPreviewSplitView = std::make_shared<appkit::SplitView>(Rect(0, 0, size.width, canvasHeight));
  layout.scanPreviewSplitView->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  layout.canvasArea->addSubview(layout.scanPreviewSplitView);
  layout.thumbnailColumn =
      std::make_shared<appkit::View>(Rect(0, 0, SCMainWindowLayout::kThumbnailColumnWidth, canvasHeight));
  layout.thumbnailColumn->setHidden(true);
  layout.thumbnailScrollView =
      std::make_shared<appkit::ScrollView>(Rect(0, 0, SCMainWindowLayout::kThumbnailColumnWidth, canvasHeight));
  layout.thumbnailScrollView->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  layout.thumbnailScrollView->setHasVerticalScroller(true);
  layout.thumbnailScrollView->setAutohidesScrollers(true);
  layout.scanThumbnailView =
      std::make_shared<SCScannedImageListTV>(Rect(0, 0, SCMainWindowLayout::kThumbnailColumnWidth, 0));
  layout.scanThumbnailView->setAutoresizingMask(appkit::kViewWidthSizable);
  layout.scanThumbnailView->addTableColumn({.identifier = "Scanned Images", .width = SCMainWindowLayout::kThumbnailColumnWidth});
  layout.thumbnailScrollView->setDocumentView(layout.scanThumbnailView);
  layout.thumbnailColumn->addSubview(layout.thumbnailScrollView);
  layout.previewArea = std::make_shared<appkit::View>(Rect(0, 0, size.width, canvasHeight));
  // The order matters: the holding priorities below go by index, 0 for the thumbnail column and 1
  // for the preview, so both panes must already be added, in this order.
  layout.scanPreviewSplitView->addSubview(layout.thumbnailColumn);
  layout.scanPreviewSplitView->addSubview(layout.previewArea);
  // The preview gives way before the thumbnail column.
  layout.scanPreviewSplitView->setHoldingPriority(52, 0);
  layout.scanPreviewSplitView->setHoldingPriority(51, 1);

  layout.canvasContainerView = std::make_shared<appkit::ScrollView>(Rect(0, 0, size.width, canvasHeight));
  layout.canvasContainerView->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  // The clip view goes in before the document view, since a scroll view keeps its document inside
  // its clip view; replacing the clip view afterwards would drop the canvas.
  layout.canvasContainerView->setContentView(std::make_shared<SCCenteringClipView>());
  layout.canvasView = std::make_shared<SCCanvas>();
  layout.canvasContainerView->setDocumentView(layout.canvasView);
  layout.previewArea->addSubview(layout.canvasContainerView);
  layout.assistingView = std::make_shared<SCUserAssistingView>(Rect(0, 0, size.width, canvasHeight));
  layout.assistingView->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  // Added after the canvas's scroll view and with the same frame, so it lies on top of it.
  layout.previewArea->addSubview(layout.assistingView);

  // The side bar at the right edge, over the full height; the pane
  // controller animates its width constraint.
  layout.sideBarContainer = std::make_shared<SCSideBarView>(Rect(size.width, 0, 0, canvasHeight));
  // Otherwise the autoresizing mask would be turned into constraints that compete with the width
  // and edge constraints below.
  layout.sideBarContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
  layout.canvasArea->addSubview(layout.sideBarContainer);
  // A constant of 0 means the side bar starts closed. arrange() reads this same constant to find
  // out how much room the split view has to give up.
  layout.sideBarWidthConstraint = appkit::LayoutConstraint::constraintWithItem(
      layout.sideBarContainer, appkit::LayoutAttribute::Width, appkit::LayoutRelation::Equal, nullptr,
      appkit::LayoutAttribute::NotAnAttribute, 1, 0);
  // Held by the area, so every width step lays out the area and the canvas
  // follows the side bar's left edge.
  layout.canvasArea->addConstraint(layout.sideBarWidthConstraint);
  // The formats pin the right, top and bottom edges. The left edge is left free, so it follows
  // from the width constraint.
  const std::map<std::string, std::shared_ptr<appkit::View>> views{{"c", layout.sideBarContainer}};
  for (const char* format : {"H:[c]-0-|", "V:|-0-[c]-0-|"})
    layout.canvasArea->addConstraints(appkit::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  // The area's own layout arranges its parts; weak, as the area holds it.
  canvasArea->arrange_ = [area = std::weak_ptr<appkit::View>(layout.canvasArea),
                          banner = std::weak_ptr<appkit::View>(layout.bannerContainer),
                          split = std::weak_ptr<appkit::SplitView>(layout.scanPreviewSplitView),
                          width = std::weak_ptr<appkit::LayoutConstraint>(layout.sideBarWidthConstraint)] {
    // Only the parts that arrange() works with are filled in. If arrange() comes to use another
    // one, it must be captured and set here too, or it will be null during layout passes. The
    // width constraint is not checked below because arrange() takes a missing one as width 0.
    SCMainWindowLayout parts;
    parts.canvasArea = area.lock();
    parts.bannerContainer = banner.lock();
    parts.scanPreviewSplitView = split.lock();
    parts.sideBarWidthConstraint = width.lock();
    if (parts.canvasArea && parts.bannerContainer && parts.scanPreviewSplitView) parts.arrange();
  };
  layout.canvasArea->layout();

  auto& defaults = foundation::UserDefaults::standard();
  // Registered before the read, because a registered value answers only when none is stored; with
  // neither, the factor would be 0 and the canvas black.
  defaults.registerDefaults(foundation::Dictionary{{"CanvasBackgroundColorFactor", std::int64_t(50)}});
  const Color canvasGrey = SCCanvasBackgroundColor(defaults.doubleForKey("CanvasBackgroundColorFactor"));
  layout.assistingView->setBackgroundColor(canvasGrey);
  layout.canvasContainerView->setBackgroundColor(canvasGrey);
  window.setBackgroundColor(Color::colorWithCalibratedWhite(0.16, 1));
  return layout;
}

// The banner area at the top when shown; the split view below it (or in its
// place) up to the side bar when that is shown.
void SCMainWindowLayout::arrange() const {
  // For example, in an area of 800 by 600 with a banner 40 high and a side bar of 200, top is 560,
  // the banner takes 800 by 40 above it and the split view 600 by 560 from the origin.
  const Rect area = canvasArea->bounds();
  const double top = isBannerAreaShown() ? std::max(0.0, area.height() - kBannerHeight) : area.height();
  const double width = sideBarWidthConstraint ? sideBarWidthConstraint->constant() : 0;
  // A side bar wider than the area leaves the split view with width 0 instead of a negative one.
  const double right = std::clamp(area.width() - width, 0.0, area.width());
  bannerContainer->setFrame(Rect(0, top, area.width(), area.height() - top));
  const Rect split(0, 0, right, top);
  // This runs on every layout pass of the area, so an unchanged frame is not set again.
  if (scanPreviewSplitView->frame() != split) scanPreviewSplitView->setFrame(split);
}

void SCMainWindowLayout::setBannerAreaShown(bool shown) const {
  if (shown == isBannerAreaShown()) return;
  // The hidden flag changes first, since arrange() chooses the heights by whether the banner is
  // shown.
  bannerContainer->setHidden(!shown);
  arrange();
}

void SCMainWindowLayout::setThumbnailColumnShown(bool shown) const {
  // Showing a column that is already visible changes nothing, so its current width is not reset to
  // the standard one.
  if (shown == !thumbnailColumn->isHidden()) return;
  auto frame = thumbnailColumn->frame();
  frame.size.width = shown ? kThumbnailColumnWidth : 0;
  // The width is set before adjustSubviews(), which shares out the split view starting from the
  // panes' current frames.
  thumbnailColumn->setFrame(frame);
  thumbnailColumn->setHidden(!shown);
  scanPreviewSplitView->adjustSubviews();
}

// A button that was not placed in the footer by the builder has no glyph and is ignored. An empty
// name clears the glyph.
void SCMainWindowLayout::setButtonImageName(const SCButtonView& button, const std::string& name) const {
  auto glyph = buttonGlyphs.find(&button);
  if (glyph == buttonGlyphs.end()) return;
  glyph->second->setImage(name.empty() ? nullptr : appkit::Image::imageNamed(name));
}

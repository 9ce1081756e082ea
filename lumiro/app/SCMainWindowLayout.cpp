// The main window's layout: footer and canvas area.
#include "lumiro/app/SCMainWindowLayout.h"

#include <algorithm>

#include "appkit/bezier_path.h"
#include "foundation/user_defaults.h"

using appkit::Color;
using foundation::Rect;

namespace {

// The footer's background: a dark bar with a lighter top edge.
class SCFooterView : public appkit::View {
 public:
  using View::View;
  void drawRect(const Rect&) override {
    const Rect b = bounds();
    Color::colorWithCalibratedWhite(0.16, 1).setFill();
    appkit::rectFill(b);
    Color::colorWithCalibratedWhite(0.3, 1).setFill();
    appkit::rectFill(Rect(b.minX(), b.maxY() - 1, b.width(), 1));
  }
};

}  // namespace

Color SCCanvasBackgroundColor(double factor) {
  const double g = factor * 0.00390625;
  return Color::colorWithCalibratedRed(g, g, g, 1);
}

SCMainWindowLayout SCBuildMainWindowLayout(appkit::Window& window) {
  SCMainWindowLayout layout;
  const auto size = window.frame().size;
  auto content = std::make_shared<appkit::View>(Rect(0, 0, size.width, size.height));
  window.setContentView(content);

  layout.footer = std::make_shared<SCFooterView>(Rect(0, 0, size.width, SCMainWindowLayout::kFooterHeight));
  layout.footer->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMaxYMargin);
  content->addSubview(layout.footer);

  const double y = (SCMainWindowLayout::kFooterHeight - SCMainWindowLayout::kButtonHeight) / 2;
  auto place = [&](const std::shared_ptr<SCButtonView>& button, double x, unsigned mask) {
    button->setFrame(Rect(x, y, SCMainWindowLayout::kButtonWidth, SCMainWindowLayout::kButtonHeight));
    button->setAutoresizingMask(mask);
    layout.footer->addSubview(button);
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
  place(layout.editButton, size.width - 12 - 3 * step + 8, appkit::kViewMinXMargin);
  place(layout.infoButton, size.width - 12 - 2 * step + 8, appkit::kViewMinXMargin);
  place(layout.sendButton, size.width - 12 - step + 8, appkit::kViewMinXMargin);

  const double canvasHeight = std::max(0.0, size.height - SCMainWindowLayout::kFooterHeight);
  layout.canvasArea =
      std::make_shared<appkit::View>(Rect(0, SCMainWindowLayout::kFooterHeight, size.width, canvasHeight));
  layout.canvasArea->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  content->addSubview(layout.canvasArea);
  layout.assistingView = std::make_shared<SCUserAssistingView>(Rect(0, 0, size.width, canvasHeight));
  layout.assistingView->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  layout.canvasArea->addSubview(layout.assistingView);

  auto& defaults = foundation::UserDefaults::standard();
  defaults.registerDefaults(foundation::Dictionary{{"CanvasBackgroundColorFactor", std::int64_t(50)}});
  layout.assistingView->setBackgroundColor(SCCanvasBackgroundColor(defaults.doubleForKey("CanvasBackgroundColorFactor")));
  window.setBackgroundColor(Color::colorWithCalibratedWhite(0.16, 1));
  return layout;
}

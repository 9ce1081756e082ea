// The scanner hint: colours, icon and text by background and device.
#include "lumiro/app/SCUserAssistingView.h"

#include <cmath>
#include <mutex>

#include "appkit/bezier_path.h"
#include "appkit/image.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::Color;
using foundation::Rect;

namespace {
// The size serves both the first frame of the icon view and the arithmetic in layout, so the two
// stay in step.
constexpr double kIconSize = 48;
constexpr double kGap = 12;
}  // namespace

SCUserAssistingView::SCUserAssistingView(const Rect& frame) : View(frame) {
  iconView = std::make_shared<appkit::ImageView>(Rect(0, 0, kIconSize, kIconSize));
  iconView->setImageScaling(appkit::ImageScaling::ProportionallyUpOrDown);
  // A placeholder frame; layout replaces it with one as wide as the view allows and as high as the
  // text needs.
  textField = std::make_shared<appkit::TextField>(Rect(0, 0, 10, 20));
  textField->setEditable(false);
  textField->setSelectable(false);
  textField->setBezeled(false);
  textField->setBordered(false);
  textField->setDrawsBackground(false);
  textField->setFont(SCTitleFont(13));
  textField->setAlignment(appkit::TextAlignment::Center);
  addSubview(iconView);
  addSubview(textField);
  // Has to come last, since it writes to both subviews. No delegate is set yet, so the view starts
  // with the search icon and the text for choosing a scanner.
  refresh();
}

SCUserAssistingView::~SCUserAssistingView() = default;

const std::map<std::string, std::map<std::string, std::shared_ptr<appkit::Image>>>& SCUserAssistingView::iconTable() {
  static std::once_flag once;
  static std::map<std::string, std::map<std::string, std::shared_ptr<appkit::Image>>>* table;
  // Runs once even when several threads ask first; the others wait until the table is filled. The
  // table is never deleted, so references to it hold until the process ends.
  std::call_once(once, [] {
    table = new std::map<std::string, std::map<std::string, std::shared_ptr<appkit::Image>>>();  // for the process
    for (const char* icon : {"Device_Icon", "Device_Icon_Search"})
      for (const char* colour : {"Black", "White"})
        (*table)[icon][colour] = appkit::Image::imageNamed(std::string(icon) + "_" + colour);
  });
  return *table;
}

void SCUserAssistingView::setBackgroundColor(const Color& color) {
  // An equal colour stops here, with no notification, redraw or refresh.
  if (color == backgroundColor_) return;
  // The assignment happens inside the change block, so observers of this key and of the keys
  // derived from it learn of the change.
  changeAutomatically("backgroundColor", [&] { backgroundColor_ = color; });
  setNeedsDisplay(true);
  refresh();
}

void SCUserAssistingView::setDelegate(const std::shared_ptr<SCUserAssistingViewDelegate>& delegate) {
  // Unlike the background, the delegate is not compared first: setting the same one again notifies
  // and refreshes once more.
  changeAutomatically("delegate", [&] { delegate_ = delegate; });
  refresh();
}

bool SCUserAssistingView::isDark() const {
  // As a calibrated white: the mean of the components, as a grey reads.
  const auto c = backgroundColor_.rgba();
  // A weighted sum rather than a plain average, with weights that add up to 1, so a grey keeps its
  // value. Pure green gives 0.587 and counts as light, pure red 0.299 and pure blue 0.114 as dark.
  // Alpha plays no part, and exactly 0.5 is light.
  const double white = backgroundColor_.colorSpace() == Color::Space::Gray
                           ? backgroundColor_.whiteComponent()
                           : 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  return white < 0.5;
}

Color SCUserAssistingView::foregroundColor() const { return isDark() ? Color::whiteColor() : Color::blackColor(); }

// Makes the same two choices as deviceIcon but returns the name, which is what the "deviceIcon"
// key reports. A change to the rule belongs in both.
std::string SCUserAssistingView::deviceIconName() const {
  // The delegate is held weakly, so this is null once it has gone; that counts as no selected
  // device.
  auto d = delegate();
  const std::string icon = d && d->isDeviceSelected() ? "Device_Icon" : "Device_Icon_Search";
  return icon + "_" + (isDark() ? "White" : "Black");
}

std::shared_ptr<appkit::Image> SCUserAssistingView::deviceIcon() const {
  auto d = delegate();
  const auto& table = iconTable();
  // The table is const, so it is searched with find, and a missing entry yields a null image
  // instead of being added.
  const auto icon = table.find(d && d->isDeviceSelected() ? "Device_Icon" : "Device_Icon_Search");
  if (icon == table.end()) return nullptr;
  const auto image = icon->second.find(isDark() ? "White" : "Black");
  return image == icon->second.end() ? nullptr : image->second;
}

std::string SCUserAssistingView::descriptionText() const {
  auto d = delegate();
  const std::string key = d && d->isDeviceSelected() ? "BEGIN_BANNER_MESSAGE"
                                                     : "Open the Scanner pop-up menu to find and select your scanner.";
  return foundation::Bundle::mainBundle()->localizedString(key, "");
}

void SCUserAssistingView::refresh() {
  iconView->setImage(deviceIcon());
  textField->setStringValue(descriptionText());
  textField->setTextColor(foregroundColor());
  // A new text can have another height, which shifts both the icon and the text.
  setNeedsLayout(true);
}

void SCUserAssistingView::layout() {
  // The icon above one line of text, both centred.
  const Rect b = bounds();
  const double textHeight = std::ceil(textField->cell()->cellSize().height);
  const double total = kIconSize + kGap + textHeight;
  // In a 400 × 300 view with text 16 high, the total is 48 + 12 + 16 = 76 and the top is 150 + 38
  // = 188. The icon then spans y 140 to 188 and the text 112 to 128, which leaves the gap of 12.
  const double top = std::floor(b.midY() + total / 2);
  iconView->setFrame(Rect(std::floor(b.midX() - kIconSize / 2), top - kIconSize, kIconSize, kIconSize));
  // The text keeps 8 points free on each side; in a view narrower than 16 its width stops at 0
  // instead of turning negative.
  textField->setFrame(Rect(b.minX() + 8, top - total, std::max(0.0, b.width() - 16), textHeight));
  View::layout();
}

void SCUserAssistingView::drawRect(const Rect& dirtyRect) {
  backgroundColor_.setFill();
  // The text field draws no background of its own, so this colour shows behind the text.
  appkit::rectFill(dirtyRect);
}

const foundation::KeyValueClass& SCUserAssistingView::keyValueClass() const {
  // Built on the first call and shared by all instances; it extends the description of View.
  static const auto cls =
      foundation::KeyValueClass::describe<SCUserAssistingView>(View::keyValueClass(), [](auto& c) {
        c.property("backgroundColor",
                   std::function<foundation::PropertyValue(const SCUserAssistingView&)>(
                       [](const SCUserAssistingView& v) { return foundation::PropertyValue(v.backgroundColor().description()); }));
        c.property("delegate", std::function<foundation::PropertyValue(const SCUserAssistingView&)>(
                                   [](const SCUserAssistingView& v) -> foundation::PropertyValue {
                                     auto d = v.delegate();
                                     // The delegate interface does not derive from
                                     // foundation::Object, so a delegate that is no such object
                                     // reads as an empty value here.
                                     auto object = std::dynamic_pointer_cast<foundation::Object>(d);
                                     return object ? foundation::PropertyValue(object) : foundation::PropertyValue();
                                   }));
        c.property("foregroundColor",
                   std::function<foundation::PropertyValue(const SCUserAssistingView&)>(
                       [](const SCUserAssistingView& v) { return foundation::PropertyValue(v.foregroundColor().description()); }));
        c.property("deviceIcon", std::function<foundation::PropertyValue(const SCUserAssistingView&)>(
                                     [](const SCUserAssistingView& v) { return foundation::PropertyValue(v.deviceIconName()); }));
        c.property("descriptionText",
                   std::function<foundation::PropertyValue(const SCUserAssistingView&)>(
                       [](const SCUserAssistingView& v) { return foundation::PropertyValue(v.descriptionText()); }));
        c.affectedBy("foregroundColor", {"backgroundColor"});
        c.affectedBy("deviceIcon", {"backgroundColor", "delegate.deviceSelected"});
        c.affectedBy("descriptionText", {"delegate.deviceSelected"});
      });
  return cls;
}

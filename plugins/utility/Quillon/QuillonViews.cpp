// The monitor views, built in code, and what the monitors do alike with them.
#include "plugins/utility/Quillon/QuillonViews.h"

#include "appkit/view_controller.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/notification_center.h"
#include "utilityhost/TVKDeviceImageTool.h"

namespace {

// Builds the two monitor views in code and holds the steps the monitors share. Both layouts are
// registered by name during static initialisation; a builder then lays out the common two-row
// frame, gives it to the controller as its view and fills the outlets of a controller that has the
// matching owner interface. The outlets are weak, so the helpers that work through them must lock
// them first. The remaining helpers take the views or the monitor directly and reach the host
// window through the monitor's loaded view.
void anchor() {}

constexpr double kContentWidth = 600;
constexpr double kContentHeight = 80;

std::shared_ptr<TVKShadowLabel> label(const foundation::Rect& frame, appkit::TextAlignment alignment,
                                      unsigned autoresizing = appkit::kViewNotSizable) {
  auto field = std::make_shared<TVKShadowLabel>(frame);
  field->setAlignment(alignment);
  field->setAutoresizingMask(autoresizing);
  return field;
}

// The frame both views share: the picture on the left, two rows of a
// caption and a field beside it, the upper row first.
struct Rows {
  std::shared_ptr<TVKGradientView> content;
  std::shared_ptr<appkit::ImageView> picture;
  std::shared_ptr<TVKShadowLabel> upperCaption, upperField, lowerCaption, lowerField;
};

// Fields start at 196, which is caption x 88 plus width 100 plus a gap of 8, and end at 585,
// leaving 15 of the 600 points free on the right. Only the content view and the two fields are
// width-sizable, so captions and picture keep their size when the window widens.
Rows buildRows() {
  Rows rows;
  rows.content = std::make_shared<TVKGradientView>(foundation::Rect(0, 0, kContentWidth, kContentHeight));
  rows.content->setAutoresizingMask(appkit::kViewWidthSizable);
  rows.picture = std::make_shared<appkit::ImageView>(foundation::Rect(12, 8, 64, 64));
  rows.picture->setImageScaling(appkit::ImageScaling::ProportionallyUpOrDown);
  rows.upperCaption = label(foundation::Rect(88, 44, 100, 17), appkit::TextAlignment::Right);
  rows.upperField = label(foundation::Rect(196, 44, 389, 17), appkit::TextAlignment::Left, appkit::kViewWidthSizable);
  rows.lowerCaption = label(foundation::Rect(88, 19, 100, 17), appkit::TextAlignment::Right);
  rows.lowerField = label(foundation::Rect(196, 19, 389, 17), appkit::TextAlignment::Left, appkit::kViewWidthSizable);
  for (const auto& view : std::initializer_list<std::shared_ptr<appkit::View>>{
           rows.picture, rows.upperCaption, rows.upperField, rows.lowerCaption, rows.lowerField})
    rows.content->addSubview(view);
  return rows;
}

void buildMonitorView(appkit::ViewController& owner) {
  Rows rows = buildRows();
  owner.setView(rows.content);
  // A controller without the owner interface still gets the view, only no outlets.
  if (auto* o = dynamic_cast<TVKMonitorViewOwner*>(&owner)) {
    TVKMonitorViewOutlets& outlets = o->monitorViewOutlets();
    // Filled by position: both captions come first, then both fields. The four labels share one
    // type, so a swapped pair would still compile.
    outlets = {rows.content, rows.picture, rows.upperCaption, rows.lowerCaption, rows.upperField, rows.lowerField};
  }
}

void buildPlotwellMonitorView(appkit::ViewController& owner) {
  Rows rows = buildRows();
  owner.setView(rows.content);
  if (auto* o = dynamic_cast<TVKPlotwellMonitorViewOwner*>(&owner)) {
    TVKPlotwellMonitorViewOutlets& outlets = o->plotwellMonitorViewOutlets();
    // The order differs from the other view's outlets: here each caption is followed by its own
    // field.
    outlets = {rows.content, rows.picture, rows.upperCaption, rows.upperField, rows.lowerCaption, rows.lowerField};
  }
}

const bool kLayoutsRegistered = [] {
  appkit::registerViewLayout(kMonitorViewLayout, buildMonitorView);
  appkit::registerViewLayout(kPlotwellMonitorViewLayout, buildPlotwellMonitorView);
  return true;
}();

}  // namespace

std::string QuillonLocalizedString(const std::string& key) {
  (void)kLayoutsRegistered;
  // The address of a function in this module leads to the bundle that contains it, so the text
  // comes from Quillon's own table and not the host application's. Without a bundle the key itself
  // is shown.
  auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&anchor));
  return bundle ? bundle->localizedString(key, {}, "Localizable") : key;
}

void QuillonApplyGradient(TVKGradientView& contentView) {
  contentView.setGradient(std::make_shared<TVKGradient>(
      std::vector<appkit::Color>{appkit::Color::colorWithCalibratedWhite(0.25, 1),
                                 appkit::Color::colorWithCalibratedWhite(0.4, 1)},
      kTVKGradientDirectionVertical));
}

void QuillonSetCaption(TVKShadowLabel& caption, const std::string& text) {
  caption.setStringValue(text);
  caption.accessibility().value = text;
}

void QuillonSizeCaptionsAlike(TVKShadowLabel& first, TVKShadowLabel& second) {
  first.sizeToFit();
  second.sizeToFit();
  // Both captions must be sized to fit before this, since the wider result sets the common width:
  // 70 and 95 both become 95.
  const double width = std::max(first.frame().width(), second.frame().width());
  first.setFrameSize({width, first.frame().height()});
  second.setFrameSize({width, second.frame().height()});
}

// Reads the caption's current frame, so call it after the caption has its final size. With the
// built layout (caption x 88, width 100, content width 600) and a margin of 15, the field gets x
// 196 and width 389.
void QuillonPlaceField(appkit::View& field, const appkit::View& caption, const appkit::View& contentView,
                       double rightMargin) {
  const foundation::Rect c = caption.frame();
  const double x = c.minX() + c.width() + 8;
  const double width = contentView.frame().width() - c.minX() - c.width() - 8 - rightMargin;
  field.setFrame(foundation::Rect(x, field.frame().minY(), width, field.frame().height()));
}

void QuillonFoldRows(TVKPlotwellMonitorViewOutlets& outlets) {
  auto nameCaption = outlets.nameCaption.lock();
  auto name = outlets.name.lock();
  auto modelCaption = outlets.modelCaption.lock();
  auto model = outlets.model.lock();
  // All four views must still exist. Since folding empties the name outlets, a second call ends
  // here and changes nothing.
  if (!nameCaption || !name || !modelCaption || !model) return;
  QuillonSetCaption(*nameCaption, modelCaption->stringValue());
  nameCaption->sizeToFit();
  modelCaption->removeFromSuperview();
  model->removeFromSuperview();
  // The right edge is taken before the frame changes. If it is 585 and the refitted caption ends
  // at 150, the field starts at 158 and becomes 427 wide.
  const double right = name->frame().maxX();
  const double x = nameCaption->frame().maxX() + 8;
  name->setFrame(foundation::Rect(x, name->frame().minY(), right - x, name->frame().height()));
  // From here on, code that writes to the model outlets reaches the labels of the remaining row.
  outlets.modelCaption = nameCaption;
  outlets.model = name;
  outlets.nameCaption.reset();
  outlets.name.reset();
}

void QuillonShowDevicePicture(appkit::ImageView& imageView, const std::optional<std::string>& modelName,
                              const std::shared_ptr<foundation::Object>& receiver) {
  auto tool = TVKDeviceImageTool::sharedTool();
  // A local picture settles the matter at once: no request is made and the receiver is not called.
  if (auto local = tool->localIconForModel(modelName)) {
    imageView.setImage(local);
    return;
  }
  if (auto generic = tool->genericIcon()) imageView.setImage(generic);
  tool->requestIconForModel(modelName, receiver,
                            [](foundation::Object& target, const std::shared_ptr<appkit::Image>& icon) {
                              // The target arrives as a plain Object, so it is cast to the
                              // receiver interface; an object without that interface ignores the
                              // icon.
                              if (auto* r = dynamic_cast<TVKDeviceIconReceiver*>(&target)) r->retrieveIconDidFinish(icon);
                            });
}

// Null when the view is not loaded, is in no window, or the window's controller is of another
// type.
std::shared_ptr<TVKDeviceWindowController> QuillonHostWindowController(TVKMonitor& monitor) {
  if (!monitor.isViewLoaded()) return nullptr;
  auto window = monitor.view()->window();
  return window ? std::dynamic_pointer_cast<TVKDeviceWindowController>(window->windowController()) : nullptr;
}

std::optional<std::string> QuillonWindowDeviceName(TVKMonitor& monitor) {
  auto controller = QuillonHostWindowController(monitor);
  if (!controller || !controller->windowDevice()) return std::nullopt;
  auto name = controller->windowDevice()->name();
  // An empty name counts as no name, so callers need to handle only one missing case.
  if (name && name->empty()) return std::nullopt;
  return name;
}

// Takes the window's controller whatever its type, unlike QuillonHostWindowController. The
// notification goes out even without a window, then with a null object.
void QuillonPostForHostWindow(TVKMonitor& monitor, const char* name, const foundation::PropertyDictionary& userInfo) {
  std::shared_ptr<appkit::WindowController> controller;
  if (monitor.isViewLoaded())
    if (auto window = monitor.view()->window()) controller = window->windowController();
  auto& center = foundation::NotificationCenter::defaultCenter();
  if (controller) center.postNotificationName(name, controller, userInfo);
  else center.postNotificationName(name, nullptr, userInfo);
}

// Does nothing until the view is loaded and placed in a window, so a title set earlier is not
// remembered and must be set again.
void QuillonSetHostWindowTitle(TVKMonitor& monitor, const std::string& deviceName) {
  if (!monitor.isViewLoaded()) return;
  if (auto window = monitor.view()->window())
    updateWindowWithTitleIfNeeded(*window, TVKHostApplicationName() + " - " + deviceName);
}

// The device window.
#include "utilityhost/TVKDeviceWindowController.h"

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "foundation/bundle.h"
#include "utilityhost/TVKLog.h"
#include "utilityhost/TVKNotifications.h"

namespace {

// The task area's ground, until pages fill it.
class TVKTaskAreaView final : public appkit::View {
 public:
  using appkit::View::View;
  void drawRect(const foundation::Rect&) override {
    // Fills the whole bounds with alpha 1 whatever part is dirty, which is what makes the isOpaque
    // answer below true.
    appkit::Color::colorWithCalibratedWhite(0.93, 1).set();
    appkit::rectFill(bounds());
  }
  bool isOpaque() const override { return true; }
};

}  // namespace

void updateWindowWithTitleIfNeeded(appkit::Window& window, const std::string& title) {
  if (window.title() != title) window.setTitle(title);
}

std::string TVKHostApplicationName() {
  auto bundle = foundation::Bundle::mainBundle();
  std::string name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName").stringValue() : std::string();
  if (bundle) name = bundle->localizedString("CFBundleName", name, "InfoPlist");
  // Getting the key back as its own text counts as having no name, as does an empty one; the
  // process name then stands in.
  if (name.empty() || name == "CFBundleName") name = foundation::processName();
  return name;
}

TVKDeviceWindowController::TVKDeviceWindowController(std::shared_ptr<TVKPrinterConnection> connection,
                                                     std::shared_ptr<TVKDevice> device)
    : connection_(std::move(connection)), device_(std::move(device)) {}

std::shared_ptr<TVKDeviceWindowController> TVKDeviceWindowController::create(std::shared_ptr<TVKPrinterConnection> connection,
                                                                             std::shared_ptr<TVKDevice> device) {
  if (!connection || !device) return nullptr;
  // The observer needs a weak pointer to the controller, which exists only once a shared_ptr owns
  // it, so the registration happens here and not in the constructor.
  std::shared_ptr<TVKDeviceWindowController> controller(
      new TVKDeviceWindowController(std::move(connection), std::move(device)));
  // A strong capture would let the registered block keep the controller alive, and the destructor
  // that removes the block would not run.
  std::weak_ptr<TVKDeviceWindowController> weak = controller;
  controller->unreachable_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      TVKDeviceIsUnreachableNotification, controller.get(), [weak](const foundation::Notification&) {
        auto self = weak.lock();
        // Once the connection is offline, further notifications do nothing, so the log gets one
        // line for each change.
        if (!self || !self->connection_->isOnline()) return;
        self->connection_->setOnline(false);
        TVKLog(6, "The device " + self->device_->uri() + " is unreachable.");
      });
  return controller;
}

TVKDeviceWindowController::~TVKDeviceWindowController() {
  foundation::NotificationCenter::defaultCenter().removeObserver(unreachable_);
  // This may follow a stop from windowWillClose, so a monitor's stop has to bear being called
  // twice.
  if (monitor_) monitor_->stop();
}

void TVKDeviceWindowController::loadWindow() {
  auto window = appkit::Window::create(foundation::Rect(120, 120, kDefaultWidth, kDefaultHeight));
  window->setTitle(TVKHostApplicationName());
  window->setMinSize({480, 320});
  // The task area exists only from here on; layOut relies on it.
  taskArea_ = std::make_shared<TVKTaskAreaView>(foundation::Rect(0, 0, kDefaultWidth, kDefaultHeight));
  taskArea_->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
  auto content = std::make_shared<appkit::View>(foundation::Rect(0, 0, kDefaultWidth, kDefaultHeight));
  content->addSubview(taskArea_);
  window->setContentView(content);
  setWindow(window);
  // shared_from_this needs a controller already owned by a shared_ptr, which create provides.
  window->setDelegate(std::static_pointer_cast<TVKDeviceWindowController>(shared_from_this()));
}

void TVKDeviceWindowController::layOut() {
  auto content = window()->contentView();
  const foundation::Rect bounds = content->bounds();
  double top = 0;
  if (monitor_) {
    auto view = monitor_->view();
    // The view keeps its own height and the task area gets the rest: in a content area 420 high, a
    // view of 90 sits at y 330 and the task area spans 0 to 330. Without a monitor, top stays 0
    // and the task area fills everything.
    top = view->frame().height();
    view->setFrame(foundation::Rect(0, bounds.height() - top, bounds.width(), top));
    // The flexible margin is the one below, so the view stays at the top edge with its height
    // unchanged as the window grows.
    view->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMinYMargin);
    if (view->superview() != content) content->addSubview(view);
  }
  taskArea_->setFrame(foundation::Rect(0, 0, bounds.width(), bounds.height() - top));
}

void TVKDeviceWindowController::setMonitor(std::shared_ptr<TVKMonitor> monitor) {
  window();  // built before the views move in
  // Setting the same monitor again must not stop it or take its view out.
  if (monitor_ == monitor) return;
  if (monitor_) {
    monitor_->stop();
    // Asking for view() would build it, so a view that was never loaded is left alone.
    if (monitor_->isViewLoaded()) monitor_->view()->removeFromSuperview();
  }
  // The new monitor is placed but not started; showWindow does that.
  monitor_ = std::move(monitor);
  layOut();
}

void TVKDeviceWindowController::showWindow(const void* sender) {
  appkit::WindowController::showWindow(sender);
  if (monitor_) monitor_->start();
}

void TVKDeviceWindowController::windowWillClose(const foundation::Notification&) {
  // The monitor is stopped but kept, so showing the window again restarts it.
  if (monitor_) monitor_->stop();
}

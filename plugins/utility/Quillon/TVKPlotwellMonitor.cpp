// The large-format variant.
#include "plugins/utility/Quillon/TVKPlotwellMonitor.h"

#include "devicemodel/ADMDeviceStatus.h"
#include "foundation/class_registry.h"
#include "foundation/run_loop.h"
#include "utilityhost/TVKDeviceImageTool.h"
#include "utilityhost/TVKNotifications.h"

namespace {

// Registers the large-format monitor and keeps its two rows current. Loading the view lays out the
// captions and fields and asks for the picture; start arms a repeating timer and refreshes at
// once. A refresh either rewrites name, model and window title or reports the device unreachable.
// The timer pointer doubles as the started flag.
const foundation::ClassRegistration<TVKPlotwellMonitor> kPlotwellMonitorClass{
    {.name = "TVKPlotwellMonitor",
     .superclass = "TVKMonitor",
     .initializers = {{kTVKMonitorInitializer, TVKMonitor::initializerFor<TVKPlotwellMonitor>()}}}};

}  // namespace

TVKPlotwellMonitor::TVKPlotwellMonitor() : TVKMonitor(kPlotwellMonitorViewLayout) {}

TVKPlotwellMonitor::~TVKPlotwellMonitor() {
  // Takes the timer off the run loop, which would otherwise keep it firing for a monitor that is
  // gone.
  stop();
  TVKDeviceImageTool::sharedTool()->cancelRequestForTarget(this);
}

double TVKPlotwellMonitor::timeInterval() const {
  auto node = _config ? _config->infoNamed("TimerInterval") : nullptr;
  // A missing configuration, a missing entry and an entry that is no number all end up as nullopt
  // and so give 60; an entry of 5 gives 5.0, one of 0 gives 60.
  auto seconds = node ? node->numberValue() : std::nullopt;
  // A zero or negative interval would refresh without pause.
  return seconds && *seconds > 0 ? *seconds : static_cast<double>(kDefaultTimeInterval);
}

void TVKPlotwellMonitor::start() {
  if (timer_) return;
  const double interval = timeInterval();
  // The callback holds the monitor weakly, so the repeating timer doesn't keep it alive.
  std::weak_ptr<foundation::Object> weak = weak_from_this();
  timer_ = foundation::Timer::create(foundation::Date::now().addingTimeInterval(interval), interval, true,
                                     [weak](foundation::Timer& timer) {
                                       if (auto self = std::dynamic_pointer_cast<TVKPlotwellMonitor>(weak.lock()))
                                         self->timer(timer);
                                     });
  foundation::RunLoop::current()->addTimer(timer_, foundation::kCommonRunLoopModes);
  // Runs after timer_ is set, so an observer that calls stop from the unreachable notification
  // really ends the timer.
  refresh();
}

void TVKPlotwellMonitor::stop() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void TVKPlotwellMonitor::timer(foundation::Timer&) { refresh(); }

void TVKPlotwellMonitor::refresh() {
  auto status = std::dynamic_pointer_cast<ADMDeviceStatus>(
      _printerConnection->statusInterfaceForProtocol(ADMDeviceStatus::protocol()));
  // A device without a status interface counts as unreachable too. The fields then keep the last
  // name and model shown.
  if (status && status->isAvailable()) {
    updateName();
    if (auto model = outlets_.model.lock())
      if (auto name = _printerConnection->modelName()) textField(*model, *name);
    return;
  }
  QuillonPostForHostWindow(*this, TVKDeviceIsUnreachableNotification);
}

void TVKPlotwellMonitor::updateName() {
  std::optional<std::string> name = QuillonWindowDeviceName(*this);
  if (!name) name = _printerConnection->printerName();
  if (!name) return;
  if (auto field = outlets_.name.lock()) textField(*field, *name);
  QuillonSetHostWindowTitle(*this, *name);
}

void TVKPlotwellMonitor::viewDidLoad() {
  auto content = outlets_.contentView.lock();
  auto nameCaption = outlets_.nameCaption.lock();
  auto modelCaption = outlets_.modelCaption.lock();
  auto name = outlets_.name.lock();
  auto model = outlets_.model.lock();
  if (!content || !nameCaption || !modelCaption || !name || !model) return;
  QuillonApplyGradient(*content);
  QuillonSetCaption(*nameCaption, QuillonLocalizedString("PrinterNameTitleTextFieldValue"));
  QuillonSetCaption(*modelCaption, QuillonLocalizedString("ModelTitleTextFieldValue"));
  nameCaption->sizeToFit();
  modelCaption->sizeToFit();
  // The entry's presence decides; its value is not read.
  if (_config && _config->infoNamed("HideDeviceName")) {
    QuillonFoldRows(outlets_);
  } else {
    // The captions need their common width first, because each field is placed from its caption's
    // right edge.
    QuillonSizeCaptionsAlike(*nameCaption, *modelCaption);
    QuillonPlaceField(*name, *nameCaption, *content, 23);
    QuillonPlaceField(*model, *modelCaption, *content, 23);
    nameCaption->setAlignment(appkit::TextAlignment::Right);
    modelCaption->setAlignment(appkit::TextAlignment::Right);
  }
  if (auto picture = outlets_.deviceImageView.lock())
    QuillonShowDevicePicture(*picture, _printerConnection->modelName(), shared_from_this());
}

void TVKPlotwellMonitor::retrieveIconDidFinish(const std::shared_ptr<appkit::Image>& resultIcon) {
  // Without a fetched icon the picture already shown stays.
  if (!resultIcon) return;
  if (auto picture = outlets_.deviceImageView.lock()) picture->setImage(resultIcon);
}

// The scanner variant.
#include "plugins/utility/Quillon/TVKPlenarMonitorImp.h"

#include "foundation/class_registry.h"

namespace {

// Registers the scanner monitor under its class name and drives its single row. Loading the view
// folds the two-row layout and asks for the device picture; starting then writes the name into the
// model field and the window title. Everything else, including the picture's arrival, runs through
// the base class.
const foundation::ClassRegistration<TVKPlenarMonitorImp> kPlenarMonitorImpClass{
    {.name = "TVKPlenarMonitorImp",
     .superclass = "TVKUniversalMonitorImp",
     .initializers = {{kTVKMonitorInitializer, TVKMonitor::initializerFor<TVKPlenarMonitorImp>()}}}};

}  // namespace

TVKPlenarMonitorImp::TVKPlenarMonitorImp() : TVKUniversalMonitorImp(kPlotwellMonitorViewLayout) {}

void TVKPlenarMonitorImp::viewDidLoad() {
  auto content = outlets_.contentView.lock();
  auto nameCaption = outlets_.nameCaption.lock();
  auto modelCaption = outlets_.modelCaption.lock();
  if (!content || !nameCaption || !modelCaption) return;
  QuillonApplyGradient(*content);
  QuillonSetCaption(*nameCaption, QuillonLocalizedString("PrinterNameTitleTextFieldValue"));
  QuillonSetCaption(*modelCaption, QuillonLocalizedString("ModelTitleTextFieldValue"));
  nameCaption->sizeToFit();
  modelCaption->sizeToFit();
  QuillonFoldRows(outlets_);
  if (auto picture = outlets_.deviceImageView.lock())
    QuillonShowDevicePicture(*picture, _printerConnection->modelName(), shared_from_this());
}

void TVKPlenarMonitorImp::start() {
  TVKUniversalMonitorImp::start();
  // Comes after the base start, which titles the window with the printer name when the window has
  // no device name; here the model name replaces it.
  updateName();
}

void TVKPlenarMonitorImp::updateName() {
  std::optional<std::string> name = QuillonWindowDeviceName(*this);
  if (!name) name = _printerConnection->modelName();
  if (!name) return;
  if (auto model = outlets_.model.lock()) textField(*model, *name);
  QuillonSetHostWindowTitle(*this, *name);
}

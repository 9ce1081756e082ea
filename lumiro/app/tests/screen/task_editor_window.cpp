// The scan task editor for the on-screen test: with the resources of the
// bundle given by "-bundle", it opens the editor of a scanner's "Scan to
// File" task, details shown, as a sheet on a window titled "Lumiro" through
// the GTK backend (which draws the sheet hanging from the top of the
// window's content), writes the headless rendering of the sheet to the path
// of "-render", prints the sheet's size ("sheet WIDTH HEIGHT") and "ready",
// and where the sheet's buttons are once it shows (then "sheet shown"), and
// "sheet ended" when it ends.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCScanTaskEditorController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "scancapture/SCPScanDevice.h"
#include "screen_program.h"

using lumiro::screen_program::say;

int main(int argc, char** argv) {
  auto& defaults = lumiro::screen_program::start(argc, argv);
  foundation::Error error;
  auto app = appkit::Application::shared();
  app->finishLaunching();

  auto device = SCPScanDevice::create();
  device->setUri("usb://QX/Model5?serial=SN1");
  device->setModelName(std::string("QX Model 5"));
  device->setSerialNumber(std::string("SN1"));
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device);
  auto editor = SCScanTaskEditorController::scanTaskEditorControllerWithTask(task);
  if (!editor) {
    say("no task");
    return 1;
  }
  // Wider and taller than the sheet, which shows whole within it.
  auto parent = appkit::Window::create(foundation::Rect(0, 0, 640, 720));
  parent->setTitle("Lumiro");
  parent->makeKeyAndOrderFront();
  lumiro::screen_program::reportSheetsOf(parent);
  auto sheet = editor->window();
  editor->detailsToggleButton()->performClick();
  parent->beginSheet(sheet, [](appkit::ModalResponse) {});
  if (auto render = defaults.stringForKey("render"))
    if (!appkit::writeWindowPNG(*sheet, *render, 1, &error)) say("render failed");
  say("sheet " + std::to_string(int(sheet->frame().width())) + " " + std::to_string(int(sheet->frame().height())));
  say("ready");
  return app->run();
}

// Lumiro's Preferences window for the on-screen tests: with the resources of
// the bundle given by "-bundle" and a scanner whose shortcut table holds one
// group of tasks as the main window's current scanner, it shows Preferences
// through the GTK backend, writes the headless rendering of the same window
// to the path of "-render", prints each toolbar item's place ("item
// IDENTIFIER X Y WIDTH HEIGHT", top-left window coordinates) and "ready".
// With "-pane 1" it shows the Scan to Computer pane with its second row
// selected, and prints each row ("row NAME"); with "-package 1" as well,
// "Scan to File" has an old workflow package, and the place of its caution
// mark is printed ("tip X Y"). With "-pane 1" the pane's Edit button's place
// is printed too ("edit X Y WIDTH HEIGHT"). A sheet on Preferences says where its buttons
// are once it shows (then "sheet shown"), and "sheet ended" when it ends.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/animation.h"
#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/view_rendering.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCPreferenceWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SCScanWorkflowPreferenceController.h"
#include "../shell/preferences_doubles.h"
#include "screen_program.h"

using lumiro::screen_program::say;

int main(int argc, char** argv) {
  auto& defaults = lumiro::screen_program::start(argc, argv);
  foundation::Error error;

  // Launching ends before the delegate is set: only Preferences is wanted here.
  auto app = appkit::Application::shared();
  app->finishLaunching();
  auto application = SCApplicationController::create();
  auto main = std::make_shared<preferences_test::MainWindow>();
  auto device = preferences_test::scanner();
  device->setWorkflowGroups(preferences_test::shortcutTable());
  main->device = device;
  application->setScanWindowController(main);
  app->setDelegate(application);

  auto preferences = std::make_shared<SCPreferenceWindowController>();
  application->setScanPreferenceController(preferences);
  preferences->showPreferences();
  appkit::AnimationContext::finishAllForTesting();
  if (defaults.integerForKey("pane") == 1) {
    application->showPreferenceToolbarItemWithIdentifier(kSCPreferencesScanToComputerIdentifier);
    appkit::AnimationContext::finishAllForTesting();
    if (auto pane = preferences->scanWorkflowPreferenceController()) {
      auto outline = pane->workflowsOutlineView();
      outline->selectRowIndexes(foundation::IndexSet{1});
      for (long row = 0; row < outline->numberOfRows(); ++row)
        say("row " + outline->itemAtRow(row)->representedObject->valueForKey("name").stringValue());
      auto task = std::dynamic_pointer_cast<SCScanWorkflow>(outline->itemAtRow(1)->representedObject);
      if (defaults.integerForKey("package") == 1 && task && task->automatorWorkflowInstallURL()) {
        const std::string package = task->automatorWorkflowInstallURL()->path() + "/Contents";
        const std::string document = "<plist/>";
        auto& files = foundation::FileManager::defaultManager();
        files.createDirectory(package, true);
        files.createFile(package + "/document.wflow", foundation::Data(document.begin(), document.end()));
        pane->updateTooltips();
        outline->setNeedsDisplay(true);
        const auto cell = outline->convertRectToView(
            outline->frameOfCellAtColumn(outline->columnWithIdentifier(kSCIconColumnIdentifier), 1), nullptr);
        say("tip " + std::to_string(int(cell.midX())) + " " +
            std::to_string(int(preferences->window()->contentView()->bounds().height() - cell.midY())));
      }
    }
  }
  auto window = preferences->window();
  window->setFrameOrigin({0, 0});
  lumiro::screen_program::reportSheetsOf(window);
  if (auto pane = preferences->scanWorkflowPreferenceController(); pane && defaults.integerForKey("pane") == 1) {
    const auto& edit = pane->editButton();
    const auto f = edit->convertRectToView(edit->bounds(), nullptr);
    say("edit " + std::to_string(int(f.minX())) + " " +
        std::to_string(int(window->contentView()->bounds().height() - f.maxY())) + " " + std::to_string(int(f.width())) +
        " " + std::to_string(int(f.height())));
  }
  if (auto render = defaults.stringForKey("render"))
    if (!appkit::writeWindowPNG(*window, *render, 1, &error)) say("render failed");
  auto strip = preferences->toolbarView();
  for (std::size_t i = 0; i < preferences->toolbar()->items().size(); ++i) {
    const auto f = strip->convertRectToView(strip->frameOfItemAtIndex(i), nullptr);
    const double top = window->contentView()->bounds().height() - f.maxY();
    say("item " + preferences->toolbar()->items()[i]->itemIdentifier() + " " + std::to_string(int(f.minX())) + " " +
        std::to_string(int(top)) + " " + std::to_string(int(f.width())) + " " + std::to_string(int(f.height())));
  }
  say("ready");
  return app->run();
}

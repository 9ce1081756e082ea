// The save sheet for the on-screen test: a window ("Pages") of one page,
// whose save sheet (with the format view) hangs from the top of the window
// on the GTK backend; the headless rendering of the sheet goes to the path
// of "-render", the page file into the folder of "-folder"; then it prints
// "ready". It says where the sheet's buttons are once it shows (then "sheet
// shown"), and "sheet ended" when it ends.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCDestinationController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "screen_program.h"

using lumiro::screen_program::say;

int main(int argc, char** argv) {
  auto& defaults = lumiro::screen_program::start(argc, argv);
  foundation::Error error;
  auto app = appkit::Application::shared();
  app->finishLaunching();

  std::string folder = defaults.stringForKey("folder").value_or("/tmp");
  std::string pagePath = folder + "/page.png";
  imaging::Image image;
  image.bitmap = *imaging::Bitmap::create(60, 80, imaging::PixelFormat::RGB);
  if (!imaging::writeImage(pagePath, image)) say("page failed");
  auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(pagePath, false));

  auto window = appkit::Window::create(foundation::Rect(0, 0, 640, 480));
  window->setTitle("Pages");
  window->makeKeyAndOrderFront(nullptr);
  lumiro::screen_program::reportSheetsOf(window);
  auto destination = SCDestinationController::create();
  destination->saveDocumentsToFolder({page});
  auto sheet = destination->saveWindowController()->window();
  if (auto render = defaults.stringForKey("render"))
    if (!appkit::writeWindowPNG(*sheet, *render, 1, &error)) say("render failed");
  say("ready");
  return app->run();
}

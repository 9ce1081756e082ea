// A window of the page editing user interface for the on-screen tests: a
// page in crop mode on the left (the crop overlay over its image) and the
// side bar on the right with the edit pane opened through its animation. It
// prints where the crop's right-top corner lies ("corner X Y", top-left
// window coordinates), where the side bar's background shows ("sidebar X Y"),
// then "ready", and "crop X Y W H" whenever the page's crop changes.
// Closing the window quits.
//   LumiroEditOnScreen FOLDER -AppKitWindowBackend gtk
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/image.h"
#include "appkit/image_view.h"
#include "appkit/layout_constraint.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCCropViewController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCSideBarView.h"

namespace {

using foundation::Rect;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class Quitter : public foundation::Object, public appkit::ApplicationDelegate {
 public:
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
};

constexpr double kWidth = 880, kHeight = 480;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [-AppKitWindowBackend gtk]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  foundation::UserDefaults::standard().setArguments(argc, argv);
  // The application's resources (string tables, control images).
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(QX_PAGES_TEST_APP));
  foundation::Error error;
  if (!appkit::startGtkBackendIfWanted(&error)) say("headless");

  // The page: a 1080 × 800 picture of light stripes.
  auto bitmap = imaging::Bitmap::create(1080, 800, imaging::PixelFormat::Gray);
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 1080; ++x) bitmap->row(y)[x] = static_cast<std::uint8_t>(150 + ((x / 40 + y / 40) % 2) * 80);
  const std::string path = folder + "/page.tiff";
  if (!imaging::writeImage(path, imaging::Image{*bitmap, {}})) return 1;
  auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(path));
  if (!page) return 1;
  auto settings = page->geometrySettings();
  settings->setCropRect(Rect(140, 100, 800, 600));

  auto window = appkit::Window::create(Rect(0, 0, kWidth, kHeight));
  window->setTitle("Lumiro Edit");
  window->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.12, 1));
  auto content = window->contentView();

  // The canvas: the image inside the overlay's border of 10, at 0.5.
  auto canvas = std::make_shared<appkit::View>(Rect(20, 20, 560, 420));
  auto picture = std::make_shared<appkit::ImageView>(Rect(10, 10, 540, 400));
  picture->setImageScaling(appkit::ImageScaling::AxesIndependently);
  picture->setImage(appkit::Image::imageWithContentsOfFile(path));
  canvas->addSubview(picture);
  content->addSubview(canvas);
  auto crop = SCCropViewController::initWithCropViewContainer(canvas, settings, 10, nullptr);
  auto observation = settings->observe("cropRect", foundation::ObservingOptions::None, [&](const auto&) {
    const Rect r = settings->cropRect();
    say("crop " + std::to_string(int(r.minX() + 0.5)) + " " + std::to_string(int(r.minY() + 0.5)) + " " +
        std::to_string(int(r.width() + 0.5)) + " " + std::to_string(int(r.height() + 0.5)));
  });

  // The side bar: its background fills the right part; the pane container
  // sits at its right edge, as wide as its width constraint.
  auto bar = std::make_shared<SCSideBarView>(Rect(600, 0, kWidth - 600, kHeight));
  content->addSubview(bar);
  auto container = std::make_shared<appkit::View>(Rect(kWidth, 0, 0, kHeight));
  container->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(container);
  auto width = appkit::LayoutConstraint::constraintWithItem(container, appkit::LayoutAttribute::Width,
                                                            appkit::LayoutRelation::Equal, nullptr,
                                                            appkit::LayoutAttribute::NotAnAttribute, 1, 0);
  container->addConstraint(width);
  const std::map<std::string, std::shared_ptr<appkit::View>> views{{"bar", container}};
  for (const char* format : {"H:[bar]-0-|", "V:|-0-[bar]-0-|"})
    content->addConstraints(appkit::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  window->makeKeyAndOrderFront();
  // What the main window does when the edit pane opens on a page.
  SCColorAdjustmentController::defaultColorAdjustController()->setImageAttributes(page->colorAdjustmentSettings());
  auto sideBar = std::make_shared<SCRightSideBarPaneController>(container, width);
  sideBar->toggleEditPane();

  const Rect shown = crop->displayingCropRect()->rect();
  const double cornerX = canvas->frame().minX() + 10 + shown.maxX();
  const double cornerY = kHeight - (canvas->frame().minY() + 10 + shown.maxY());
  say("corner " + std::to_string(int(cornerX)) + " " + std::to_string(int(cornerY)));
  say("sidebar " + std::to_string(int(605)) + " " + std::to_string(int(kHeight - 10)));
  say("pane " + std::to_string(int(width->constant())));
  say("ready");
  auto quitter = std::make_shared<Quitter>();
  return appkit::applicationMain(argc, argv, quitter);
}

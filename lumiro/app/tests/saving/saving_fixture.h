// What the saving tests share: a private home (defaults, Pictures), a fresh
// application with scripted alerts and open panels, a window for the sheet,
// and pages made from image files written for the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/open_panel.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/window.h"
#include "foundation/standard_paths.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCScanDocument.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace savingtest {

class SavingTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    home = std::make_unique<testsupport::TempHome>();
    foundation::UserDefaults::resetStandard();
    panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
    appkit::setOpenPanelResponder(panels);
    window = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
    window->setTitle("Pages");
    testsupport::makeDirectories(files.path());
  }
  void TearDown() override {
    appkit::setOpenPanelResponder(nullptr);
    window.reset();
    AppKitTest::TearDown();
    foundation::UserDefaults::resetStandard();
    home.reset();
  }

  std::string pictures() const { return foundation::standard_paths::picturesDirectory(); }
  // A folder of the test, made now.
  std::string folder(const std::string& name) {
    std::string path = files / name;
    testsupport::makeDirectories(path);
    return std::filesystem::canonical(path).string();
  }
  std::string writePNG(const std::string& name, int w, int h) {
    std::string path = files / name;
    imaging::Image image{appkit::testing::solidBitmap(w, h, {200, 30, 30, 255}), {}};
    image.properties.dpiWidth = image.properties.dpiHeight = 150;
    EXPECT_TRUE(imaging::writeImage(path, image));
    return path;
  }
  std::shared_ptr<SCScanDocument> page(const std::string& name, int w, int h) {
    auto document = SCScanDocument::documentWithURL(foundation::Url::fileURL(writePNG(name, w, h), false));
    EXPECT_TRUE(document);
    return document;
  }

  std::unique_ptr<testsupport::TempHome> home;
  testsupport::TempDir files;
  std::shared_ptr<appkit::ScriptedOpenPanelResponder> panels;
  std::shared_ptr<appkit::Window> window;
};

}  // namespace savingtest

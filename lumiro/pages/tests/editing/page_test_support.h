// What the page tests share: a folder of real image files, and an
// application delegate whose "scanWindow" gives the pages their undo manager.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/window.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "testsupport/testsupport.h"

namespace page_test {

// The application delegate as far as the pages see it.
class ScanWindowDelegate : public foundation::Object, public appkit::ApplicationDelegate {
 public:
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::Window> scanWindow() const { return window; }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls =
        foundation::KeyValueClass::describe<ScanWindowDelegate>(Object::keyValueClass(), [](auto& c) {
          c.property("scanWindow", &ScanWindowDelegate::scanWindow);
        });
    return cls;
  }
};

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
    delegate->window = window;
    appkit::Application::shared()->setDelegate(delegate);
  }
  void TearDown() override { appkit::Application::shared()->setDelegate(nullptr); }

  // A gray TIFF of the size (in stored pixels) with an EXIF orientation.
  foundation::Url writeImage(const std::string& name, int width, int height, int orientation = 1) {
    auto bitmap = imaging::Bitmap::create(width, height, imaging::PixelFormat::Gray);
    EXPECT_TRUE(bitmap);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap->row(y)[x] = static_cast<std::uint8_t>((x + 3 * y) & 0xff);
    imaging::Image image{std::move(*bitmap), {}};
    image.properties.orientation = orientation;
    const std::string path = dir / name;
    EXPECT_TRUE(imaging::writeImage(path, image)) << name;
    return foundation::Url::fileURL(path);
  }

  testsupport::TempDir dir{"pages-page"};
  std::shared_ptr<ScanWindowDelegate> delegate = std::make_shared<ScanWindowDelegate>();
  std::shared_ptr<appkit::Window> window;
};

}  // namespace page_test

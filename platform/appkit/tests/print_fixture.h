// Test helpers for printing: a PDF's page count and size as poppler's
// pdfinfo reads them, a page rendered back with pdftoppm, and the files a
// printer emulator spooled.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "testsupport/testsupport.h"

namespace appkit::testing {

inline std::string pdfInfo(const std::string& path) { return testsupport::run({"pdfinfo", path}).output; }

// Page n of a PDF at 72 dpi, as RGBA.
inline imaging::Bitmap pdfPage(const std::string& path, int page, const testsupport::TempDir& dir) {
  const std::string prefix = dir / ("page" + std::to_string(page));
  auto r = testsupport::run({"pdftoppm", "-png", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page),
                             "-singlefile", path, prefix});
  EXPECT_EQ(r.exitCode, 0);
  auto image = imaging::readImage(prefix + ".png");
  EXPECT_TRUE(image);
  return image ? *image->bitmap.toRGBA8() : imaging::Bitmap();
}

// The files of the folder whose names end with the suffix.
inline std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        files.push_back(folder + "/" + name);
    }
    closedir(d);
  }
  return files;
}

}  // namespace appkit::testing

// The parts of the scan observer that every observer shares.
#include <unistd.h>

#include "imagecapture/detail/driver.h"
#include "imagecapture/errors.h"

namespace imagecapture::detail {

// Feeds a whole image through the row callbacks, one row a call. A page that fails to begin is not
// abandoned; one whose rows are refused is.
bool ScanObserver::didScanPage(const imaging::Image& image, foundation::Error* error) {
  const imaging::Bitmap& b = image.bitmap;
  if (!beginPage({b.width(), b.height(), b.format(), b.bitsPerComponent()}, image.properties.dpiWidth, error))
    return false;
  for (int y = 0; y < b.height(); ++y)
    if (!pageRows(b.row(y), 1, error)) {
      abandonPage();
      return false;
    }
  return endPage(error);
}

// The default for observers that take no page files: the file is deleted, so none is left behind,
// and the page is refused.
bool ScanObserver::didWritePageFile(const std::string& path, const imaging::ImageProperties&, foundation::Error* error) {
  ::unlink(path.c_str());
  foundation::setError(error, icError(kErrorFileWriteFailed, "No page files were asked for."));
  return false;
}

}  // namespace imagecapture::detail

// The view a print run draws from: one page image on each sheet, fitted into
// the printable area with its proportions, centred and scaled by the print
// information's scaling factor.
#pragma once

#include <memory>
#include <vector>

#include "appkit/view.h"
#include "foundation/geometry.h"
#include "imaging/extent_image.h"

// Contract.
// - Made with a zero frame; pages are added in page-list order, and the
//   frame grows with them (it only matters that it is not empty).
// - rectForPage(n) makes page n (from 1) the one drawRect draws and answers
//   the current print operation's imageable bounds (zero without one).
// - Main thread only.
class SCPrintView : public appkit::View {
 public:
  explicit SCPrintView(const foundation::Rect& frame = {}) : appkit::View(frame) {}

  void addPage(imaging::ExtentImagePtr image);
  const std::vector<imaging::ExtentImagePtr>& imagesForPrinting() const { return imagesForPrinting_; }
  long pageIndex() const { return pageIndex_; }
  void setPageIndex(long index) { pageIndex_ = index; }

  bool knowsPageRange(appkit::PageRange& range) override;
  foundation::Rect rectForPage(long page) override;
  void drawRect(const foundation::Rect& dirtyRect) override;

  // Where an image of that extent size goes in the bounds: as large as fits
  // with its proportions (the ratio taken in single precision), times the
  // scaling factor, centred on the bounds' centre. Zero for an empty extent
  // or bounds.
  static foundation::Rect imageRectInBounds(foundation::Size extentSize, const foundation::Rect& bounds,
                                            double scalingFactor);

 private:
  std::vector<imaging::ExtentImagePtr> imagesForPrinting_;
  long pageIndex_ = 0;
};

// One page image a sheet, fitted and centred in the printable area.
#include "lumiro/pages/SCPrintView.h"

#include "appkit/extent_image_drawing.h"
#include "appkit/graphics_context.h"
#include "appkit/print_operation.h"

using foundation::Rect;
using foundation::Size;

void SCPrintView::addPage(imaging::ExtentImagePtr image) {
  if (!image) return;
  const Size size = image->extent().size;
  // The first page sets the frame to its own size, and later ones add only their height. A 600 by
  // 800 page followed by a 500 by 700 one gives 600 by 1500.
  if (frame().size.width == 0 && frame().size.height == 0 && frame().origin.x == 0 && frame().origin.y == 0)
    setFrame(Rect({0, 0}, size));
  else
    setFrameSize({frame().size.width, frame().size.height + size.height});
  imagesForPrinting_.push_back(std::move(image));
}

bool SCPrintView::knowsPageRange(appkit::PageRange& range) {
  // Print pages count from 1 while imagesForPrinting_ counts from 0; rectForPage does the
  // conversion.
  range.location = 1;
  range.length = static_cast<long>(imagesForPrinting_.size());
  return true;
}

Rect SCPrintView::rectForPage(long page) {
  // The page is selected before the operation is looked up, so it stays selected even when the
  // zero rectangle is returned.
  pageIndex_ = page - 1;
  auto operation = appkit::PrintOperation::currentOperation();
  if (!operation || !operation->printInfo()) return {};
  return operation->printInfo()->imageablePageBounds();
}

Rect SCPrintView::imageRectInBounds(Size extentSize, const Rect& bounds, double scalingFactor) {
  if (extentSize.width <= 0 || extentSize.height <= 0 || bounds.size.width <= 0 || bounds.size.height <= 0)
    return {};
  // For a 200 by 100 image in bounds of 400 by 400, r is 2 and the bounds' ratio 1, so the width
  // stays 400 and the height becomes 200. A factor of 0.5 makes that 200 by 100, placed at (100,
  // 150) from the bounds' origin. Equal ratios fill the bounds before scaling.
  const double r = static_cast<float>(extentSize.width / extentSize.height);
  double w = bounds.size.width, h = bounds.size.height;
  const double boundsRatio = w / h;
  if (boundsRatio > r)
    w = r * bounds.size.height;
  else if (boundsRatio < r)
    h = bounds.size.width / r;
  const double factor = static_cast<float>(scalingFactor);
  w *= factor;
  h *= factor;
  return Rect(bounds.midX() - w / 2, bounds.midY() - h / 2, w, h);
}

void SCPrintView::drawRect(const Rect&) {
  auto context = appkit::GraphicsContext::currentContext();
  if (!context) return;
  // setPageIndex takes any number, so the index is checked here. The size is cast to a signed type
  // to compare it with a long.
  if (pageIndex_ < 0 || pageIndex_ >= static_cast<long>(imagesForPrinting_.size())) return;
  appkit::GraphicsStateScope state(context.get());
  auto operation = appkit::PrintOperation::currentOperation();
  if (!operation || !operation->printInfo()) return;
  const auto& info = *operation->printInfo();
  const auto& image = imagesForPrinting_[static_cast<std::size_t>(pageIndex_)];
  // The bounds come straight from the print information and not through rectForPage, which would
  // change pageIndex_.
  const Rect target = imageRectInBounds(image->extent().size, info.imageablePageBounds(), info.scalingFactor());
  if (target.isEmpty()) return;
  appkit::drawExtentImage(*context, image, target, image->extent());
}

// Print information: paper sizes by name, orientation, the imageable area.
#include "appkit/print_info.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace appkit {

using foundation::Rect;
using foundation::Size;

// Keeps a sheet's size and orientation in step and works out the area a destination can print on.
// Named sizes, custom sizes and turns of the sheet end in one stored size, already oriented, and
// the imageable bounds are cut from that. A printer's margins take part only once they have been
// handed in, and they are dropped when the printer is set again.
const char* const kPrintScalingFactor = "NSPrintScalingFactor";

namespace {

struct Paper {
  const char* name;
  Size size;  // portrait, points
};
// From millimetres (ISO) and inches (North America), as the names say.
constexpr double kMM = 72.0 / 25.4;
// The converted sizes are not whole points: A4 comes to about 595.28 by 841.89.
const Paper kPapers[] = {
    {"iso_a4_210x297mm", {210 * kMM, 297 * kMM}},
    {"iso_a5_148x210mm", {148 * kMM, 210 * kMM}},
    {"iso_a3_297x420mm", {297 * kMM, 420 * kMM}},
    {"na_letter_8.5x11in", {612, 792}},
    {"na_legal_8.5x14in", {612, 1008}},
};

std::mutex gSharedMutex;
std::shared_ptr<PrintInfo> gShared;

}  // namespace

PrintInfo::PrintInfo() {
  dictionary_.set(kPrintScalingFactor, 1.0);
  setPaperName("iso_a4_210x297mm");
}

std::shared_ptr<PrintInfo> PrintInfo::sharedPrintInfo() {
  std::lock_guard lock(gSharedMutex);
  // Made on first use, and again after setSharedPrintInfo was given null. The lock covers the
  // pointer, not the object behind it.
  if (!gShared) gShared = std::make_shared<PrintInfo>();
  return gShared;
}

void PrintInfo::setSharedPrintInfo(std::shared_ptr<PrintInfo> info) {
  std::lock_guard lock(gSharedMutex);
  gShared = std::move(info);
}

double PrintInfo::scalingFactor() const {
  const double f = dictionary_.get(kPrintScalingFactor).doubleValue(1.0);
  // Callers can write to the dictionary directly, so zero, negative and non-finite entries read as
  // 1.0 here; pagination divides by this value.
  return std::isfinite(f) && f > 0 ? f : 1.0;
}

void PrintInfo::setScalingFactor(double factor) { dictionary_.set(kPrintScalingFactor, factor); }

bool PrintInfo::setPaperName(const std::string& name) {
  for (const auto& p : kPapers) {
    if (name != p.name) continue;
    paperName_ = name;
    paperSize_ = orientation_ == PaperOrientation::Landscape ? Size{p.size.height, p.size.width} : p.size;
    return true;
  }
  return false;
}

void PrintInfo::setPaperSize(Size size) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(size.width > 0) || !(size.height > 0)) return;
  paperName_.clear();
  paperSize_ = size;
}

void PrintInfo::setOrientation(PaperOrientation orientation) {
  if (orientation == orientation_) return;
  orientation_ = orientation;
  std::swap(paperSize_.width, paperSize_.height);
}

void PrintInfo::setPageRange(long first, long last) {
  // A negative number becomes 0, which leaves that end of the range open.
  firstPage_ = std::max(0L, first);
  lastPage_ = std::max(0L, last);
}

void PrintInfo::setPrinter(std::shared_ptr<Printer> printer) {
  printer_ = std::move(printer);
  printerMargins_.reset();
}

void PrintInfo::takePrinterMargins(const Printer::Media& media) {
  printerMargins_ = std::array<double, 4>{media.left, media.right, media.top, media.bottom};
}

Rect PrintInfo::imageablePageBounds() const {
  const Rect paper({0, 0}, paperSize_);
  if (disposition_ == PrintJobDisposition::Save || !printerMargins_) return paper;
  auto [left, right, top, bottom] = *printerMargins_;
  if (orientation_ == PaperOrientation::Landscape) {
    // The upright sheet turned a quarter to the left: its left edge is now
    // at the bottom.
    const double l = bottom, r = top, t = left, b = right;
    left = l, right = r, top = t, bottom = b;
  }
  const Rect area(left, bottom, paperSize_.width - left - right, paperSize_.height - top - bottom);
  // Margins that leave no area give the whole paper.
  return area.isEmpty() ? paper : area;
}

}  // namespace appkit

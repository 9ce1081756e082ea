// The save's progress sheet, built in code on our view layer.
#include "scanoutput/SOSaveProgressView.h"

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "foundation/strings.h"

namespace {

using foundation::Rect;

// Shows a save's progress as a sheet with a status line, a bar and a Cancel button. The calls run
// create, beginOn, setCompletedPages for the pages done, then end. The progress indicator stores
// the value and drawRect paints it. From create to end the view and its window own each other, so
// leaving out end would leak both.
constexpr const char* kCancelAction = "cancelSave:";
constexpr double kWidth = 380, kHeight = 110;

}  // namespace

SOSaveProgressView::SOSaveProgressView(std::size_t pageCount, std::function<void()> cancel)
    : appkit::View(Rect(0, 0, kWidth, kHeight)), pageCount_(pageCount), cancelHandler_(std::move(cancel)) {
  status_ = appkit::TextField::labelWithString(statusText(1, pageCount_));
  status_->setFrame(Rect(20, 70, kWidth - 40, 20));
  bar_ = std::make_shared<appkit::ProgressIndicator>(Rect(20, 48, kWidth - 40, 14));
  bar_->setIndeterminate(false);
  bar_->setMinValue(0);
  // The maximum is at least 1, so a save of no pages still has a range to divide by.
  bar_->setMaxValue(double(std::max<std::size_t>(pageCount_, 1)));
  bar_->setDoubleValue(0);
  cancel_ = std::make_shared<appkit::Button>(Rect(kWidth - 110, 10, 90, 28));
  cancel_->setTitle("Cancel");
  // "\x1b" is the Escape character, so the Escape key works as Cancel.
  cancel_->setKeyEquivalent("\x1b");
  cancel_->setAction(kCancelAction);
  addSubview(status_);
  addSubview(bar_);
  addSubview(cancel_);
}

std::shared_ptr<SOSaveProgressView> SOSaveProgressView::create(std::size_t pageCount, std::function<void()> cancel) {
  auto view = std::make_shared<SOSaveProgressView>(pageCount, std::move(cancel));
  // Done here and not in the constructor, because the target is a shared pointer to the finished
  // view.
  view->cancel_->setTarget(std::static_pointer_cast<foundation::Object>(view));
  // Kept by the view, not by the application, until end().
  view->sheet_ = appkit::Window::create(Rect(0, 0, kWidth, kHeight), appkit::kWindowStyleTitled);
  view->sheet_->setReleasedWhenClosed(false);
  view->sheet_->setTitle("Saving");
  view->sheet_->setContentView(view);
  return view;
}

std::string SOSaveProgressView::statusText(std::size_t page, std::size_t count) {
  return foundation::format("Saving page %@ of %@…", page, count);
}

void SOSaveProgressView::setCompletedPages(std::size_t done) {
  bar_->setDoubleValue(double(done));
  // The text names the page in work, not the last one done: of 3 pages, 1 done reads "page 2 of
  // 3", and 3 done stays at "page 3 of 3".
  status_->setStringValue(statusText(std::min(done + 1, pageCount_), pageCount_));
  setNeedsDisplay(true);
}

void SOSaveProgressView::beginOn(const std::shared_ptr<appkit::Window>& parent) {
  if (!parent) return;
  parent_ = parent;
  parent->beginSheet(sheet_, [](appkit::ModalResponse) {});
}

void SOSaveProgressView::end() {
  // The parent is held weakly; if it has gone, only the sheet's own window is closed.
  auto parent = parent_.lock();
  parent_.reset();
  if (parent) parent->endSheet(sheet_);  // also one still queued behind another sheet: it never shows
  // The window holds this view and the view its window: both go now.
  sheet_->close();
  sheet_->setContentView(nullptr);
}

void SOSaveProgressView::drawRect(const foundation::Rect& dirtyRect) {
  appkit::View::drawRect(dirtyRect);
  const Rect track = bar_->frame();
  const double radius = track.height() / 2;
  appkit::Color::colorWithCalibratedWhite(0.82, 1).setFill();
  appkit::BezierPath::bezierPathWithRoundedRect(track, radius, radius).fill();
  const double span = bar_->maxValue() - bar_->minValue();
  const double done = span > 0 ? (bar_->doubleValue() - bar_->minValue()) / span : 0;
  if (done > 0) {
    // The fill is never narrower than it is high, so its round ends keep their shape. On the 340
    // by 14 track, 1 page of 50 would be 6.8 wide and is drawn 14 wide.
    const Rect filled(track.minX(), track.minY(), std::max(track.height(), track.width() * done), track.height());
    appkit::Color::colorWithCalibratedRed(0.16, 0.46, 0.88, 1).setFill();
    appkit::BezierPath::bezierPathWithRoundedRect(filled, radius, radius).fill();
  }
}

bool SOSaveProgressView::performAction(const std::string& action, foundation::Object* sender) {
  if (action != kCancelAction) return appkit::View::performAction(action, sender);
  // Disabling the button before the handler runs makes a second Cancel do nothing, though the
  // action still counts as handled.
  if (cancel_->isEnabled()) {
    cancel_->setEnabled(false);
    status_->setStringValue("Cancelling…");
    if (cancelHandler_) cancelHandler_();
  }
  return true;
}

// Tracking areas.
#include "appkit/tracking_area.h"

#include "appkit/view.h"

namespace appkit {

// Stores what a tracking area was made with and answers who owns it and which rectangle counts
// now.
TrackingArea::TrackingArea(const foundation::Rect& rect, unsigned options, std::weak_ptr<foundation::Object> owner,
                           foundation::Dictionary userInfo)
    : rect_(rect), options_(options), owner_(std::move(owner)), hasOwner_(!owner_.expired()),
      userInfo_(std::move(userInfo)), inside_((options & kTrackingAssumeInside) != 0) {}

foundation::Object* TrackingArea::owner() const {
  // An owner that was given but has gone yields nullptr; the view does not take its place.
  if (hasOwner_) return owner_.lock().get();
  return view_;
}

foundation::Rect TrackingArea::effectiveRect() const {
  if ((options_ & kTrackingInVisibleRect) && view_) return view_->visibleRect();
  return rect_;
}

}  // namespace appkit

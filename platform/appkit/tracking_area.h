// Tracking areas: a rectangle of a view, the mouse events and activity
// options it asks for, an owner that receives them and user information.
// The window delivers their events as the mouse moves (Window::sendEvent).
#pragma once

#include <memory>

#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

namespace appkit {

class View;

enum TrackingAreaOptions : unsigned {
  kTrackingMouseEnteredAndExited = 0x01,
  kTrackingMouseMoved = 0x02,
  kTrackingCursorUpdate = 0x04,
  kTrackingActiveWhenFirstResponder = 0x10,
  kTrackingActiveInKeyWindow = 0x20,
  kTrackingActiveInActiveApp = 0x40,
  kTrackingActiveAlways = 0x80,
  kTrackingAssumeInside = 0x100,
  kTrackingInVisibleRect = 0x200,
  kTrackingEnabledDuringMouseDrag = 0x400,
};

// Contract.
// - The owner is not retained. An area added to a view without an owner is
//   owned by that view (the usual case, also from the view's constructor).
// - With kTrackingInVisibleRect the area follows the view's visible part
//   and its own rectangle is ignored (effectiveRect).
// - The owner (when it is a responder) gets mouseEntered and mouseExited
//   when the mouse crosses the area's edge (with
//   kTrackingMouseEnteredAndExited), mouseMoved inside it (with
//   kTrackingMouseMoved) and cursorUpdate on entering (with
//   kTrackingCursorUpdate), while the area is active: always, in the key
//   window, in the active application (the running one is always active),
//   or while its view is first responder. During a drag only areas with
//   kTrackingEnabledDuringMouseDrag follow; the others catch up when it
//   ends. An area starts outside, or inside with kTrackingAssumeInside.
class TrackingArea {
 public:
  TrackingArea(const foundation::Rect& rect, unsigned options, std::weak_ptr<foundation::Object> owner = {},
               foundation::Dictionary userInfo = {});

  foundation::Rect rect() const { return rect_; }
  unsigned options() const { return options_; }
  // The owner given, else the view holding the area; nullptr when gone.
  foundation::Object* owner() const;
  const foundation::Dictionary& userInfo() const { return userInfo_; }
  View* view() const { return view_; }
  // In the view's coordinates: the rectangle, or the visible part.
  foundation::Rect effectiveRect() const;
  // Whether the mouse was inside when the area was last updated.
  bool isMouseInside() const { return inside_; }

 private:
  friend class View;
  friend class Window;
  foundation::Rect rect_;
  unsigned options_;
  std::weak_ptr<foundation::Object> owner_;
  bool hasOwner_;
  foundation::Dictionary userInfo_;
  View* view_ = nullptr;  // the view holding it; cleared when it lets go
  bool inside_ = false;
};

}  // namespace appkit

// Cursors: the system's standard shapes and cursors made from an image with
// a hot spot, the current cursor, and whether a cursor is set when the mouse
// enters or leaves a cursor rectangle. Headless the current cursor is a
// state; an on-screen backend shows it.
#pragma once

#include <memory>

#include "foundation/geometry.h"

namespace appkit {

class Image;

// Contract.
// - The standard cursors are shared objects, one per kind.
// - Main thread only.
class Cursor : public std::enable_shared_from_this<Cursor> {
 public:
  enum class Kind {
    Arrow,
    IBeam,
    Crosshair,
    ClosedHand,
    OpenHand,
    PointingHand,
    ResizeLeft,
    ResizeRight,
    ResizeLeftRight,
    ResizeUp,
    ResizeDown,
    ResizeUpDown,
    OperationNotAllowed,
    DragCopy,
    DragLink,
    ContextualMenu,
    Custom,
  };

  // A custom cursor; the hot spot is in the image's points from its top left.
  Cursor(std::shared_ptr<Image> image, foundation::Point hotSpot);

  static std::shared_ptr<Cursor> cursorOfKind(Kind kind);
  static std::shared_ptr<Cursor> arrowCursor() { return cursorOfKind(Kind::Arrow); }
  static std::shared_ptr<Cursor> IBeamCursor() { return cursorOfKind(Kind::IBeam); }
  static std::shared_ptr<Cursor> crosshairCursor() { return cursorOfKind(Kind::Crosshair); }
  static std::shared_ptr<Cursor> openHandCursor() { return cursorOfKind(Kind::OpenHand); }
  static std::shared_ptr<Cursor> closedHandCursor() { return cursorOfKind(Kind::ClosedHand); }
  static std::shared_ptr<Cursor> pointingHandCursor() { return cursorOfKind(Kind::PointingHand); }
  static std::shared_ptr<Cursor> resizeLeftRightCursor() { return cursorOfKind(Kind::ResizeLeftRight); }
  static std::shared_ptr<Cursor> resizeUpDownCursor() { return cursorOfKind(Kind::ResizeUpDown); }

  Kind kind() const { return kind_; }
  const std::shared_ptr<Image>& image() const { return image_; }
  foundation::Point hotSpot() const { return hotSpot_; }

  bool isSetOnMouseEntered() const { return setOnEntered_; }
  void setOnMouseEntered(bool set) { setOnEntered_ = set; }
  bool isSetOnMouseExited() const { return setOnExited_; }
  void setOnMouseExited(bool set) { setOnExited_ = set; }

  // Makes this the current cursor (a custom one must be held by a shared pointer).
  void set();
  static std::shared_ptr<Cursor> currentCursor();

 private:
  explicit Cursor(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Custom;
  std::shared_ptr<Image> image_;
  foundation::Point hotSpot_;
  bool setOnEntered_ = false;
  bool setOnExited_ = false;
};

}  // namespace appkit

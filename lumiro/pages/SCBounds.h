// Where a page's image lies once turned by quarter turns and straightened by
// a small angle: the image size, the two angles, the sizes of the turned
// image and of its straightened extent, and the transforms between image and
// extent coordinates that the crop engine and the geometry settings work in.
// Lengths are pixels of the oriented image, y-up; angles are degrees,
// positive counter-clockwise.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "foundation/affine_transform.h"
#include "foundation/class_registry.h"
#include "foundation/coder.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"

// Rectangle edges as the platform numbers them.
enum NSRectEdge : unsigned {
  NSMinXEdge = 0,
  NSMinYEdge = 1,
  NSMaxXEdge = 2,
  NSMaxYEdge = 3,
};

// The edge of a rectangle with the smallest margin inside the turned image,
// and that margin (negative: how far the rectangle sticks out past it).
struct SCMinimalOffsetInfo {
  NSRectEdge edge = NSMinXEdge;
  double offset = 0;
};

class SCBounds : public foundation::Object, public foundation::Coding {
 public:
  // Rotation and straighten angle 0. Nothing for a width or height of 0 or less.
  static std::shared_ptr<SCBounds> boundsWithSize(foundation::Size size);
  // Both straighten angles (initial and current) take straightenAngle.
  static std::shared_ptr<SCBounds> boundsWithSize(foundation::Size size, double rotationAngle, double straightenAngle);

  foundation::Size initialSize() const { return initialSize_; }
  double initialStraightenAngle() const { return initialStraightenAngle_; }
  // Steps of 90 from the rotate commands, never normalised (450 and -270 occur).
  double rotationAngle() const { return rotationAngle_; }
  double straightenAngle() const { return straightenAngle_; }
  // Both store and announce the value only when it differs from the stored
  // one by more than the tolerance.
  void setRotationAngle(double angle);
  void setStraightenAngle(double angle);

  // The owner of the bounds (its geometry settings) hears each change of an
  // angle ("rotationAngle" or "straightenAngle", with the old and new value)
  // after every observer has been told of it: the updates it makes in turn
  // then come after the angle's own notice, so an undo step that records
  // them is named after the angle. One owner at a time (the latest); copies
  // have none.
  using OwnerHandler = std::function<void(const char* key, double oldAngle, double newAngle)>;
  void setOwnerHandler(const void* owner, OwnerHandler handler) {
    owner_ = owner;
    ownerHandler_ = std::move(handler);
  }
  // Only when the owner is still the one given.
  void removeOwnerHandler(const void* owner) {
    if (owner_ != owner) return;
    owner_ = nullptr;
    ownerHandler_ = nullptr;
  }

  // The image after its quarter turns: width and height swapped when the
  // whole number of quarter turns in the rotation is odd (89.9 turns none).
  foundation::Size adjustedSize() const;
  // The bounding box of the image turned by rotation plus straighten angle.
  foundation::Size extentSize() const;
  // The straighten angle moved away from the initial one, or any rotation.
  bool isModified() const;

  // Image coordinates (the turned, unstraightened image) to extent
  // coordinates, and back.
  foundation::AffineTransform transformToBoundsExtentCoordinates() const;
  foundation::AffineTransform transformToBoundsCoordinates() const;

  // Margins of a rectangle of extent coordinates inside the turned image,
  // indexed by NSRectEdge.
  struct Offsets {
    double value[4];
  };
  Offsets offsetsForRect(const foundation::Rect& rect) const;
  // The smallest of them (the first edge on a tie).
  SCMinimalOffsetInfo minimalOffsetInfoForRect(const foundation::Rect& rect) const;

  // Same class, exactly the same initial size, and each angle less than the
  // tolerance apart.
  bool isEqual(const SCBounds& other) const;
  // Of the initial size only: what equality compares exactly.
  std::size_t hash() const;
  // A separate object with all four values (as an archive round trip gives).
  std::shared_ptr<SCBounds> copy() const;

  // "initialSize", "rotationAngle", "initialStraightenAngle", "straightenAngle".
  void encodeWithCoder(foundation::Coder& coder) const override;
  // Nil (false) for a size that makes no bounds or values that are not finite.
  bool initWithCoder(foundation::Coder& coder) override;

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  static const foundation::ClassRegistration<SCBounds> kClass;

 private:
  SCBounds() = default;
  SCBounds(foundation::Size size, double rotationAngle, double straightenAngle)
      : initialSize_(size), rotationAngle_(rotationAngle), initialStraightenAngle_(straightenAngle),
        straightenAngle_(straightenAngle) {}

  foundation::Size initialSize_;
  double rotationAngle_ = 0;
  double initialStraightenAngle_ = 0;
  double straightenAngle_ = 0;
  const void* owner_ = nullptr;
  OwnerHandler ownerHandler_;
};

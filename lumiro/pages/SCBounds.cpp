// Image bounds: the sizes and transforms of the turned and straightened
// image, the setters that ignore changes within the tolerance, and the keyed
// archive whose keys the crash-restore cache stores.
#include "lumiro/pages/SCBounds.h"

#include <cmath>
#include <functional>

#include "foundation/strings.h"
#include "lumiro/pages/SCGeometricUtility.h"

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

constexpr double kPi = 3.141592653589793;

// Angles are stored in degrees; the geometry code converts them here just before building a
// transform.
double radians(double degrees) { return degrees * kPi / 180; }

// Needed next to the tests for a size above 0, because infinity passes those.
bool isFiniteSize(Size s) { return std::isfinite(s.width) && std::isfinite(s.height); }

// The offset that puts the lower-left corner of the image turned by s
// (radians) at the origin of the extent, as the stored pages expect it:
// no offset at all within the tolerance, though the turn is still applied.
Point extentOffset(double s, Size adjusted) {
  // The tolerance is compared with radians here, whereas the angle setters compare it with
  // degrees.
  if (std::fabs(s) > kSCGeometricTolerance) {
    // A positive turn about the origin carries the upper-left corner to x = -height·sin(s), and a
    // negative one carries the lower-right corner to y = -width·sin|s|, so one axis needs an
    // offset. At 30 degrees and a height of 100 that is (50, 0).
    if (s > 0) return {adjusted.height * std::sin(std::fabs(s)), 0};
    return {0, adjusted.width * std::sin(std::fabs(s))};
  }
  return {0, 0};
}

}  // namespace

// The factory bypasses the size check of boundsWithSize; initWithCoder repeats that check on the
// decoded values.
const foundation::ClassRegistration<SCBounds> SCBounds::kClass{
    {.name = "SCBounds",
     .superclass = "NSObject",
     .protocols = {"NSCoding", "NSCopying"},
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCBounds()); }}};

std::shared_ptr<SCBounds> SCBounds::boundsWithSize(Size size) { return boundsWithSize(size, 0, 0); }

std::shared_ptr<SCBounds> SCBounds::boundsWithSize(Size size, double rotationAngle, double straightenAngle) {
  // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
  if (!(size.width > 0) || !(size.height > 0)) return nullptr;
  return std::shared_ptr<SCBounds>(new SCBounds(size, rotationAngle, straightenAngle));
}

void SCBounds::setRotationAngle(double angle) {
  // NaN fails the comparison and is ignored too. The difference is taken from the stored angle, so
  // several tiny steps add up until one of them gets through.
  if (!(std::fabs(angle - rotationAngle_) > kSCGeometricTolerance)) return;
  const double old = rotationAngle_;
  willChangeValueForKey("rotationAngle");
  rotationAngle_ = angle;
  didChangeValueForKey("rotationAngle");
  // Comes last, so the handler already reads the new angle and the sizes that follow from it.
  if (ownerHandler_) ownerHandler_("rotationAngle", old, angle);
}

void SCBounds::setStraightenAngle(double angle) {
  if (!(std::fabs(angle - straightenAngle_) > kSCGeometricTolerance)) return;
  const double old = straightenAngle_;
  willChangeValueForKey("straightenAngle");
  straightenAngle_ = angle;
  didChangeValueForKey("straightenAngle");
  if (ownerHandler_) ownerHandler_("straightenAngle", old, angle);
}

Size SCBounds::adjustedSize() const {
  // Whole degrees, then whole quarter turns, both truncated towards zero; in
  // doubles, so that any stored angle is safe.
  const double quarterTurns = std::trunc(std::trunc(rotationAngle_) / 90);
  // The magnitude is taken first because fmod keeps the sign: -270 gives -3 quarter turns, and
  // fmod(-3, 2) would be -1. With it, -270 and 450 both swap, while 180 does not.
  if (std::fmod(std::fabs(quarterTurns), 2) == 1) return {initialSize_.height, initialSize_.width};
  return initialSize_;
}

Size SCBounds::extentSize() const {
  // Starts from the initial size and turns by both angles at once; using adjustedSize() here would
  // count the quarter turns twice. Only the size of the box is kept, so no offset is needed.
  const AffineTransform turn = AffineTransform::makeRotation(radians(rotationAngle_ + straightenAngle_));
  return turn.apply(Rect(0, 0, initialSize_.width, initialSize_.height)).size;
}

bool SCBounds::isModified() const {
  // Because rotation is not normalised, a full turn of 360 still counts as modified.
  return std::fabs(straightenAngle_ - initialStraightenAngle_) > kSCGeometricTolerance ||
         std::fabs(rotationAngle_) > kSCGeometricTolerance;
}

AffineTransform SCBounds::transformToBoundsExtentCoordinates() const {
  const double s = radians(straightenAngle_);
  const Point o = extentOffset(s, adjustedSize());
  return AffineTransform::makeRotation(s).translatedBy(o.x, o.y);
}

AffineTransform SCBounds::transformToBoundsCoordinates() const {
  const double s = radians(straightenAngle_);
  const Point o = extentOffset(s, adjustedSize());
  // Takes the same offset and angle as transformToBoundsExtentCoordinates, negated and in the
  // opposite order, so the two have to be changed together.
  return AffineTransform::makeTranslation(-o.x, -o.y).rotatedBy(-s);
}

SCBounds::Offsets SCBounds::offsetsForRect(const Rect& rect) const {
  const Rect b = transformToBoundsCoordinates().apply(rect);
  const Size adjusted = adjustedSize();
  // The order must follow NSRectEdge, since minimalOffsetInfoForRect casts the index to an edge.
  // With no straightening, an adjusted size of 400 x 300 and a rectangle at (10, 20) sized 100 x
  // 50 give 10, 20, 290 and 230.
  return {{b.minX(), b.minY(), adjusted.width - b.maxX(), adjusted.height - b.maxY()}};
}

SCMinimalOffsetInfo SCBounds::minimalOffsetInfoForRect(const Rect& rect) const {
  const Offsets offsets = offsetsForRect(rect);
  SCMinimalOffsetInfo info{NSMinXEdge, offsets.value[0]};
  for (unsigned edge = 1; edge < 4; ++edge)
    if (offsets.value[edge] < info.offset) info = {static_cast<NSRectEdge>(edge), offsets.value[edge]};
  return info;
}

bool SCBounds::isEqual(const SCBounds& other) const {
  return typeid(*this) == typeid(other) && initialSize_ == other.initialSize_ &&
         std::fabs(rotationAngle_ - other.rotationAngle_) < kSCGeometricTolerance &&
         std::fabs(initialStraightenAngle_ - other.initialStraightenAngle_) < kSCGeometricTolerance &&
         std::fabs(straightenAngle_ - other.straightenAngle_) < kSCGeometricTolerance;
}

std::size_t SCBounds::hash() const {
  const std::size_t w = std::hash<double>{}(initialSize_.width), h = std::hash<double>{}(initialSize_.height);
  // The angles stay out because equality allows them to differ slightly, and equal bounds must
  // hash alike.
  return w ^ (h + 0x9e3779b97f4a7c15ull + (w << 6) + (w >> 2));
}

std::shared_ptr<SCBounds> SCBounds::copy() const {
  auto copy = std::shared_ptr<SCBounds>(new SCBounds(initialSize_, rotationAngle_, straightenAngle_));
  // The constructor set both straighten angles to the current one. Without this line, a copy of
  // bounds straightened from 2 to 5 would no longer report that change as a modification.
  copy->initialStraightenAngle_ = initialStraightenAngle_;
  return copy;
}

void SCBounds::encodeWithCoder(foundation::Coder& coder) const {
  coder.encodeSize(initialSize_, "initialSize");
  coder.encodeDouble(rotationAngle_, "rotationAngle");
  coder.encodeDouble(initialStraightenAngle_, "initialStraightenAngle");
  coder.encodeDouble(straightenAngle_, "straightenAngle");
}

bool SCBounds::initWithCoder(foundation::Coder& coder) {
  // Everything is decoded into locals and checked first, so a refused archive leaves the object
  // untouched. The keys must match those in encodeWithCoder.
  const Size size = coder.decodeSize("initialSize");
  const double rotation = coder.decodeDouble("rotationAngle");
  const double straighten = coder.decodeDouble("straightenAngle");
  const double initialStraighten = coder.decodeDouble("initialStraightenAngle");
  // The archive comes from a cache file: values that make no bounds, or no
  // finite geometry, decode to nil.
  if (!(size.width > 0) || !(size.height > 0) || !isFiniteSize(size) || !std::isfinite(rotation) ||
      !std::isfinite(straighten) || !std::isfinite(initialStraighten))
    return false;
  // Fields are assigned directly, not through the setters, so decoding announces no changes.
  initialSize_ = size;
  rotationAngle_ = rotation;
  straightenAngle_ = straighten;
  initialStraightenAngle_ = initialStraighten;
  return true;
}

std::string SCBounds::description() const {
  return foundation::format("<SCBounds: size %@, rotation %g, straighten %g (initially %g)>",
                            foundation::toString(initialSize_), rotationAngle_, straightenAngle_,
                            initialStraightenAngle_);
}

const foundation::KeyValueClass& SCBounds::keyValueClass() const {
  // Built once, on the first call, and shared by all instances.
  static const auto cls = foundation::KeyValueClass::describe<SCBounds>(Object::keyValueClass(), [](auto& c) {
    c.property("initialSize", &SCBounds::initialSize);
    c.property("initialStraightenAngle", &SCBounds::initialStraightenAngle);
    c.property("rotationAngle", &SCBounds::rotationAngle, &SCBounds::setRotationAngle);
    c.property("straightenAngle", &SCBounds::straightenAngle, &SCBounds::setStraightenAngle);
    c.property("adjustedSize", &SCBounds::adjustedSize);
    c.property("extentSize", &SCBounds::extentSize);
    c.property("modified", &SCBounds::isModified);
    // The setters send the will and did notices for both angles themselves, and only for changes
    // beyond the tolerance.
    c.manual("rotationAngle");
    c.manual("straightenAngle");
    // Computed properties have no setter to announce them, so their source angles are listed here.
    // A straighten change leaves adjustedSize as it was, hence the single key.
    c.affectedBy("adjustedSize", {"rotationAngle"});
    c.affectedBy("extentSize", {"rotationAngle", "straightenAngle"});
    c.affectedBy("modified", {"rotationAngle", "straightenAngle"});
  });
  return cls;
}

// Page geometry settings: the setters and the updates that keep crop,
// ratio, angles and scale-to-fit consistent, the held state that straighten
// and scale-to-fit edits are computed from, the undo description, and the
// keyed archive of the nine values.
#include "lumiro/pages/SCGeometrySettings.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "foundation/bundle.h"
#include "foundation/keyed_archiver.h"
#include "foundation/strings.h"
#include "lumiro/pages/SCGeometricUtility.h"

using foundation::KeyValueClass;
using foundation::PropertyValue;
using foundation::Rect;
using foundation::Size;

namespace {

// Keeps a crop rectangle, its ratio, the angles of an SCBounds and the scale-to-fit flag in step.
// A setter announces its change and then, while automatic updates are on, has an SCCropRect engine
// compute the dependent crop, which goes back through setCropRect. Angle changes arrive through an
// owner handler on the bounds; straightening starts from the held crop and held bounds, a snapshot
// taken at the first such edit, while a quarter turn also turns that snapshot. Undo writes values
// back in dependency order with automatic and held-state updates off, so that restored values are
// not recomputed from each other.
constexpr double kTolerance = kSCGeometricTolerance;
// The shortest crop edge the settings allow, in pixels.
constexpr double kMinimalEdge = 2.0;

// The angles belong to the bounds object, so they are reached by a path through the "bounds"
// property, which is registered without a setter.
constexpr const char* kRotationKeyPath = "bounds.rotationAngle";
constexpr const char* kStraightenKeyPath = "bounds.straightenAngle";

bool isFiniteRect(const Rect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// Runs the block with a flag switched off, and puts the flag back after.
void withFlagOff(bool& flag, const std::function<void()>& block) {
  if (!block) return;
  // The earlier value is kept, not assumed to be true: the flag may already be off through its own
  // setter or an enclosing block, and must then stay off afterwards.
  const bool previous = flag;
  flag = false;
  block();
  flag = previous;
}

}  // namespace

const foundation::ClassRegistration<SCGeometrySettings> SCGeometrySettings::kClass{
    {.name = "SCGeometrySettings",
     .superclass = "NSObject",
     .protocols = {"NSCoding", "NSCopying", "ISCUndoableSettings"},
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCGeometrySettings()); }}};

std::shared_ptr<SCGeometrySettings> SCGeometrySettings::settingsWithCropRect(const Rect& cropRect,
                                                                             std::shared_ptr<SCBounds> bounds) {
  std::shared_ptr<SCGeometrySettings> settings(new SCGeometrySettings());
  if (!settings->initWithCropRect(cropRect, std::move(bounds))) return nullptr;
  return settings;
}

// Sets every value that can be derived from the crop and the bounds. An empty crop or null bounds
// is refused before anything is assigned, so a failed object still has null bounds_.
bool SCGeometrySettings::initWithCropRect(const Rect& cropRect, std::shared_ptr<SCBounds> bounds) {
  if (cropRect.isEmpty() || !bounds) return false;
  bounds_ = std::move(bounds);
  initialCropRect_ = cropRect_ = heldCropRect_ = cropRect;
  // A copy, because angle edits change bounds_ in place while the held bounds must keep the angles
  // they were captured with.
  heldBounds_ = bounds_->copy();
  fixedContentSize_ = cropRect.size;
  // A crop as large as the adjusted bounds takes the image's own ratio. With an adjusted size of
  // 400 by 300, a crop of 400 by 300 gets SCImageSizeRatio and one of 200 by 300 gets
  // SCCustomRatio.
  if (SCGeometricUtility::NSSize(cropRect.size, bounds_->adjustedSize())) {
    aspectRatio_ = SCImageSizeRatio::imageSizeRatioWithSize(cropRect.size);
  } else {
    aspectRatio_ = SCCustomRatio::customRatioWithSize(cropRect.size);
  }
  // The angles' changes, after their observers (the undo handler) have heard them.
  bounds_->setOwnerHandler(this, [this](const char* key, double oldAngle, double newAngle) {
    // Compared as text, not as a pointer. Every other key is taken for the rotation angle, so a
    // further key sent by the bounds would need its own branch here.
    if (std::string_view(key) == "straightenAngle") {
      boundsStraightenAngleDidChange(oldAngle, newAngle);
    } else {
      boundsRotationAngleDidChange(oldAngle, newAngle);
    }
  });
  return true;
}

SCGeometrySettings::~SCGeometrySettings() {
  // The handler captures a raw this and the bounds are shared, so they can outlive these settings;
  // the handler must go first. bounds_ is null when initialization was refused.
  if (bounds_) bounds_->removeOwnerHandler(this);
}

// ---- archives

const std::vector<std::string>& SCGeometrySettings::archivedClassNames() {
  static const std::vector<std::string> names{"SCGeometrySettings", "SCBounds", "SCAspectRatio"};
  return names;
}

std::shared_ptr<SCGeometrySettings> SCGeometrySettings::settingsWithArchivedData(const foundation::Data& data) {
  return foundation::KeyedUnarchiver::unarchivedObjectOfClass<SCGeometrySettings>(data, archivedClassNames());
}

std::optional<foundation::Data> SCGeometrySettings::archivedData() const {
  // shared_from_this needs an object that a shared_ptr already owns, as the factories above
  // provide. The const_cast serves only to obtain that pointer; encoding itself is const.
  auto self = std::static_pointer_cast<SCGeometrySettings>(const_cast<SCGeometrySettings*>(this)->shared_from_this());
  return foundation::KeyedArchiver::archivedData(PropertyValue(self));
}

// The key strings are the archive's format and must match those in initWithCoder. The two update
// switches and heldStateInitiallyUpdated_ are working state and are not written.
void SCGeometrySettings::encodeWithCoder(foundation::Coder& coder) const {
  coder.encodeObject(PropertyValue(bounds_), "bounds");
  coder.encodeRect(initialCropRect_, "initialCropRect");
  coder.encodeRect(cropRect_, "cropRect");
  coder.encodeObject(PropertyValue(aspectRatio_), "aspectRatio");
  coder.encodeBool(constrained_, "constrained");
  coder.encodeBool(shouldScaleToFit_, "shouldScaleToFit");
  coder.encodeRect(heldCropRect_, "heldCropRect");
  coder.encodeObject(PropertyValue(heldBounds_), "heldBounds");
  coder.encodeSize(fixedContentSize_, "fixedContentSize");
}

bool SCGeometrySettings::initWithCoder(foundation::Coder& coder) {
  // All nine values go into locals first, so a rejected archive leaves the object unset.
  // initWithCropRect refuses only an empty crop or null bounds, hence the extra checks below: the
  // fixed size must be positive, since updateFixedContentSizeIfNeeded divides by its height, and
  // !(x > 0) also catches NaN.
  const Rect cropRect = coder.decodeRect("cropRect");
  auto bounds = coder.decodeObjectOfClass<SCBounds>("bounds");
  const Rect initialCropRect = coder.decodeRect("initialCropRect");
  auto ratio = coder.decodeObjectOfClass<SCAspectRatio>("aspectRatio");
  const bool constrained = coder.decodeBool("constrained");
  const bool shouldScaleToFit = coder.decodeBool("shouldScaleToFit");
  const Rect heldCropRect = coder.decodeRect("heldCropRect");
  auto heldBounds = coder.decodeObjectOfClass<SCBounds>("heldBounds");
  const Size fixed = coder.decodeSize("fixedContentSize");
  // The archive comes from a cache file: anything that makes no consistent
  // settings decodes to nil.
  if (coder.failed() || !isFiniteRect(cropRect) || !isFiniteRect(initialCropRect) || !isFiniteRect(heldCropRect) ||
      !ratio || !heldBounds || !(fixed.width > 0) || !(fixed.height > 0) || !std::isfinite(fixed.width) ||
      !std::isfinite(fixed.height))
    return false;
  // Must come before the assignments below: it derives the initial crop, ratio, held state and
  // fixed size from the crop alone and would overwrite the decoded ones. It also installs the
  // owner handler.
  if (!initWithCropRect(cropRect, bounds)) return false;
  initialCropRect_ = initialCropRect;
  aspectRatio_ = std::move(ratio);
  constrained_ = constrained;
  shouldScaleToFit_ = shouldScaleToFit;
  heldCropRect_ = heldCropRect;
  // The held bounds are never the bounds themselves, also in an archive
  // that says so.
  heldBounds_ = heldBounds == bounds_ ? heldBounds->copy() : std::move(heldBounds);
  fixedContentSize_ = fixed;
  return true;
}

std::shared_ptr<SCGeometrySettings> SCGeometrySettings::copy() const {
  std::shared_ptr<SCGeometrySettings> copy(new SCGeometrySettings());
  // Goes through the normal initialization so that the copy listens to its own bounds. The bounds
  // are copied too, or an angle change in one object would move the crop of the other.
  copy->initWithCropRect(cropRect_, bounds_->copy());
  copy->initialCropRect_ = initialCropRect_;
  copy->aspectRatio_ = aspectRatio_ ? aspectRatio_->copy() : nullptr;
  copy->constrained_ = constrained_;
  copy->shouldScaleToFit_ = shouldScaleToFit_;
  copy->heldCropRect_ = heldCropRect_;
  copy->heldBounds_ = heldBounds_->copy();
  copy->fixedContentSize_ = fixedContentSize_;
  return copy;
}

bool SCGeometrySettings::isEqual(const SCGeometrySettings& other) const {
  // Two ratios compare by value; if either is null, the pointer comparison holds only when both
  // are.
  const bool ratiosEqual = aspectRatio_ && other.aspectRatio_ ? aspectRatio_->isEqual(*other.aspectRatio_)
                                                              : aspectRatio_ == other.aspectRatio_;
  return bounds_->isEqual(*other.bounds_) && SCGeometricUtility::NSRect(initialCropRect_, other.initialCropRect_) &&
         SCGeometricUtility::NSRect(cropRect_, other.cropRect_) &&
         SCGeometricUtility::NSRect(heldCropRect_, other.heldCropRect_) && constrained_ == other.constrained_ &&
         shouldScaleToFit_ == other.shouldScaleToFit_ && ratiosEqual && heldBounds_->isEqual(*other.heldBounds_) &&
         SCGeometricUtility::NSSize(fixedContentSize_, other.fixedContentSize_);
}

bool SCGeometrySettings::isEqualToSettings(const ISCUndoableSettings& other) const {
  auto* o = dynamic_cast<const SCGeometrySettings*>(&other);
  return o && isEqual(*o);
}

// Rectangles and the fixed size stay out of the hash because isEqual compares them within a
// tolerance: crops 100 and 100.00005 wide are equal there but would hash differently.
std::size_t SCGeometrySettings::hash() const {
  std::size_t h = bounds_->hash();
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(constrained_ ? 1 : 2);
  mix(shouldScaleToFit_ ? 3 : 4);
  mix(aspectRatio_ ? aspectRatio_->hash() : 0);
  return h;
}

// ---- setters

void SCGeometrySettings::setCropRect(const Rect& cropRect) {
  if (!SCGeometricUtility::NSRect(cropRect, cropRect_)) {
    willChangeValueForKey("cropRect");
    cropRect_ = cropRect;
    // The cached engine was built for the old rectangle. It is dropped before the announcement, so
    // an observer that asks canScaleToFit in response gets an engine for the new crop.
    currentCropRectUpdater_.reset();
    didChangeValueForKey("cropRect");
    // After the announcement, so that an undo step records the size the
    // crop had before.
    updateFixedContentSizeIfNeeded();
    if (heldStateUpdateEnabled_) setHeldCropRect(cropRect);
  }
  // Runs even when the rectangle did not change. With constrained_ on it can call setAspectRatio,
  // which leads back here with the engine's rectangle; the chain stops once the crop's own ratio
  // lies within kTolerance of aspectRatio_.
  if (automaticUpdateEnabled_) updateAspectRatioOnCropRectChange();
}

void SCGeometrySettings::setConstrained(bool constrained) {
  if (constrained == constrained_) return;
  willChangeValueForKey("constrained");
  constrained_ = constrained;
  didChangeValueForKey("constrained");
  // Switching on reshapes the crop to the current ratio; switching off leaves the crop alone,
  // because the update returns early when constrained_ is false.
  if (automaticUpdateEnabled_) updateCropRectOnAspectRatioChange();
}

void SCGeometrySettings::setAspectRatio(const std::shared_ptr<SCAspectRatio>& ratio) {
  if (!ratio || (aspectRatio_ && ratio->isEqual(*aspectRatio_))) return;
  willChangeValueForKey("aspectRatio");
  // Stores a copy, so the settings do not share the caller's object. Null and equal ratios have
  // already returned without an announcement.
  aspectRatio_ = ratio->copy();
  didChangeValueForKey("aspectRatio");
  if (automaticUpdateEnabled_) updateCropRectOnAspectRatioChange();
}

void SCGeometrySettings::setShouldScaleToFit(bool shouldScaleToFit) {
  if (shouldScaleToFit == shouldScaleToFit_) return;
  willChangeValueForKey("shouldScaleToFit");
  shouldScaleToFit_ = shouldScaleToFit;
  didChangeValueForKey("shouldScaleToFit");
  // Not while undo writes the values back (held-state updates off): the
  // step restores the held state itself, and a fresh capture would make a
  // redo differ from the state it redoes.
  if (!heldStateInitiallyUpdated_ && heldStateUpdateEnabled_) captureHeldState(bounds_->copy());
  // Held-state updates are off while the crop is recomputed. Otherwise setCropRect would store the
  // scaled crop as the held one, and switching the flag off again would have no earlier size to
  // return to.
  if (automaticUpdateEnabled_) disableHeldStateUpdateDuringBlock([this] { updateCropRectOnScaleToFitChange(); });
}

void SCGeometrySettings::setFixedContentSize(Size size) { setAutomatically("fixedContentSize", fixedContentSize_, size); }

void SCGeometrySettings::setHeldCropRect(const Rect& rect) { setAutomatically("heldCropRect", heldCropRect_, rect); }

void SCGeometrySettings::setHeldBounds(const std::shared_ptr<SCBounds>& bounds) {
  if (!bounds) return;
  setAutomatically("heldBounds", heldBounds_, bounds);
}

// Takes the crop as it is now but the bounds from the caller, because in the straighten handler
// bounds_ already has the new angle. The flag then blocks another capture until
// invalidateStraightenInitialState or an undo write clears it.
void SCGeometrySettings::captureHeldState(const std::shared_ptr<SCBounds>& heldBounds) {
  setHeldCropRect(cropRect_);
  setHeldBounds(heldBounds);
  heldStateInitiallyUpdated_ = true;
}

// Builds the engine on first use and keeps it until the crop changes. It works on the live
// bounds_, not a copy. The result can be null, so callers test it. Those that move the engine's
// rectangle hand it to setCropRect, which drops the cached engine if the crop really changed.
std::shared_ptr<SCCropRect> SCGeometrySettings::currentCropRectUpdater() const {
  if (!currentCropRectUpdater_) {
    currentCropRectUpdater_ = SCCropRect::initWithRect(cropRect_, bounds_, kMinimalEdge);
    if (currentCropRectUpdater_) currentCropRectUpdater_->setShouldApplyAspectRatio(constrained_);
  }
  return currentCropRectUpdater_;
}

void SCGeometrySettings::disableAutomaticUpdateDuringBlock(const std::function<void()>& block) {
  withFlagOff(automaticUpdateEnabled_, block);
}

void SCGeometrySettings::disableHeldStateUpdateDuringBlock(const std::function<void()>& block) {
  withFlagOff(heldStateUpdateEnabled_, block);
}

// ---- the updates

// A crop whose proportion changed keeps the fixed size's longer side.
void SCGeometrySettings::updateFixedContentSizeIfNeeded() {
  const double w = cropRect_.width(), h = cropRect_.height();
  const double crop = w / h, fixed = fixedContentSize_.width / fixedContentSize_.height;
  // Only the proportion counts: going from 400 by 300 to 200 by 150 leaves the fixed size as it
  // is.
  if (std::fabs(crop - fixed) < kTolerance) return;
  const double longer =
      fixedContentSize_.height < fixedContentSize_.width ? fixedContentSize_.width : fixedContentSize_.height;
  // With a fixed size of 800 by 600 and a new crop of 100 by 200, longer is 800 and the result is
  // 100 * 800 / 200 = 400 by 800. A square crop takes the second branch and gives 800 by 800.
  setFixedContentSize(w > h ? Size{longer, h * longer / w} : Size{w * longer / h, longer});
}

// Small drifts keep the chosen ratio; a real change of shape makes it custom.
void SCGeometrySettings::updateAspectRatioOnCropRectChange() {
  // While unconstrained, a crop change leaves aspectRatio_ untouched, so turning constrained on
  // later applies the ratio chosen earlier.
  if (!constrained_ || !aspectRatio_) return;
  auto custom = SCCustomRatio::customRatioWithSize(cropRect_.size);
  if (custom && std::fabs(custom->floatValue() - aspectRatio_->floatValue()) > kTolerance) setAspectRatio(custom);
}

void SCGeometrySettings::updateCropRectOnAspectRatioChange() {
  if (!constrained_ || !aspectRatio_) return;
  auto engine = currentCropRectUpdater();
  if (!engine) return;
  // The cached engine may date from before constrained_ was switched on, as setConstrained does
  // not drop it, so its flag is set again here.
  engine->setShouldApplyAspectRatio(true);
  engine->setAspectRatio(aspectRatio_->floatValue());
  setCropRect(engine->rect());
}

void SCGeometrySettings::updateCropRectOnScaleToFitChange() {
  auto engine = currentCropRectUpdater();
  if (!engine) return;
  if (shouldScaleToFit_) {
    engine->scaleToFitBounds();
  } else {
    // Undoes the scaling by the quotient of the sizes: with a held crop of 200 by 100 and a
    // current one of 300 by 150, both factors are 0.667. Relies on the held crop having been left
    // alone while the flag was on.
    engine->scaleXBy(heldCropRect_.width() / engine->rect().width(), heldCropRect_.height() / engine->rect().height());
  }
  setCropRect(engine->rect());
}

// Every step is computed from the held crop, so moving the angle back and
// forth does not shrink the crop step by step.
void SCGeometrySettings::boundsStraightenAngleDidChange(double oldAngle, double newAngle) {
  // With automatic updates off, an angle written by undo leaves the crop alone; the same step
  // writes the crop itself.
  if (!automaticUpdateEnabled_) return;
  if (!heldStateInitiallyUpdated_) {
    // The bounds already have the new angle when this runs, so the old one is put back into the
    // copy. On a first change from 0 to 5 the held bounds keep 0, matching the crop held with
    // them.
    auto held = bounds_->copy();
    held->setStraightenAngle(oldAngle);
    captureHeldState(held);
  }
  // If held updates stayed on, setCropRect would replace heldCropRect_ with the result, and the
  // next step would start from the reduced crop.
  disableHeldStateUpdateDuringBlock([&] {
    auto engine = SCCropRect::initWithRect(heldCropRect_, heldBounds_->copy(), kMinimalEdge);
    if (!engine) return;
    // Takes the whole new angle, not the difference from oldAngle, since the engine starts from
    // the held state: after 0, 3, 5 the crop for 5 comes from the one held at 0, not from the one
    // at 3. The engine gets a copy of the held bounds so that these stay as captured.
    engine->updateCropRectOnRotatingBoundsByAngle(newAngle);
    if (shouldScaleToFit_) engine->scaleToFitBounds();
    setCropRect(engine->rect());
  });
}

// Turns the crop, the ratio and the held state together. The held state has to follow, because the
// next straighten step starts from it and must find it in the new orientation.
void SCGeometrySettings::boundsRotationAngleDidChange(double oldAngle, double newAngle) {
  if (!automaticUpdateEnabled_) return;
  const double turn = newAngle - oldAngle;
  disableHeldStateUpdateDuringBlock([&] {
    auto before = bounds_->copy();
    // The crop still belongs to the bounds before the turn, while bounds_ has already turned, so
    // the engine gets a copy with the old angle.
    before->setRotationAngle(oldAngle);
    // Computed before the ratio changes, since setAspectRatio can reshape cropRect_ when
    // constrained.
    const Rect turned = updatedCropRect(cropRect_, before, turn);
    // The ratio first: the turned crop set last wins over the reshape a
    // constrained ratio change makes.
    if (aspectRatio_) setAspectRatio(aspectRatio_->inverseRatio());
    setCropRect(turned);
  });
  // The engine gets this copy itself, so whatever the turn does to the bounds ends up in held and
  // is stored with the turned crop. heldBounds_ keeps its old value until the setter replaces it.
  auto held = heldBounds_->copy();
  setHeldCropRect(updatedCropRect(heldCropRect_, held, turn));
  setHeldBounds(held);
}

Rect SCGeometrySettings::updatedCropRect(const Rect& cropRect, const std::shared_ptr<SCBounds>& bounds, double angle) {
  auto engine = SCCropRect::initWithRect(cropRect, bounds, kMinimalEdge);
  if (!engine) return cropRect;
  // Only quarter turns are carried out: 0 to 90 gives 90 and turns left, 90 to 0 gives -90 and
  // turns right. With any other difference the engine's rectangle comes back unturned.
  if (std::fabs(angle - 90) < kTolerance) {
    engine->rotateLeft();
  } else if (std::fabs(angle + 90) < kTolerance) {
    engine->rotateRight();
  }
  return engine->rect();
}

// ---- operations

void SCGeometrySettings::resetCropSettings() {
  // The local shared_ptr keeps the engine alive when setCropRect below drops the cached one.
  auto engine = currentCropRectUpdater();
  if (!engine) return;
  engine->resetToBoundsSize();
  // Automatic updates are off so that the new crop and ratio do not recompute each other. The crop
  // goes before the ratio, which is made from cropRect_. Held updates are not switched off here,
  // so the held crop normally follows the reset.
  disableAutomaticUpdateDuringBlock([&] {
    setConstrained(false);
    setCropRect(engine->rect());
    setAspectRatio(SCImageSizeRatio::imageSizeRatioWithSize(cropRect_.size));
  });
}

void SCGeometrySettings::resetStraightenSettings() {
  // The angle goes first: its handler recomputes the crop from the held state, still scaled to fit
  // if the flag is on. Clearing the flag then scales the crop back to the held size.
  bounds_->setStraightenAngle(0);
  setShouldScaleToFit(false);
}

// Makes the current crop and bounds the new starting point for straightening.
void SCGeometrySettings::invalidateStraightenInitialState() {
  const auto& rejectable = undoRejectableKeyPaths();
  // Both held values are observed for undo, so their refresh is marked as not to be registered,
  // and the marks are removed right after. fixedContentSize needs no mark, because it is not
  // observed itself but only goes along with cropRect.
  keyPathsToRejectUndoRegistration_.insert(rejectable.begin(), rejectable.end());
  setHeldCropRect(cropRect_);
  setHeldBounds(bounds_->copy());
  setFixedContentSize(cropRect_.size);
  for (const auto& keyPath : rejectable) keyPathsToRejectUndoRegistration_.erase(keyPath);
  // Cleared last, so the next straighten or scale-to-fit edit captures the state afresh.
  heldStateInitiallyUpdated_ = false;
}

// ---- queries

bool SCGeometrySettings::canResetCropSettings() const {
  auto engine = currentCropRectUpdater();
  // constrained_ alone is enough, because resetCropSettings switches it off even when the crop has
  // nothing to reset.
  return (engine && engine->isResetAvailable()) || constrained_;
}

bool SCGeometrySettings::canResetStraightenSettings() const {
  return std::fabs(bounds_->straightenAngle()) > kTolerance || shouldScaleToFit_;
}

bool SCGeometrySettings::canScaleToFit() const {
  auto engine = currentCropRectUpdater();
  return engine && engine->canScaleToFit();
}

bool SCGeometrySettings::isCropRectExceedsBounds() const {
  // Rounding drift is let through: an offset of -0.00005 does not count as exceeding, -0.01 does.
  return bounds_->minimalOffsetInfoForRect(cropRect_).offset < -kTolerance;
}

bool SCGeometrySettings::shouldRotate() const { return bounds_->rotationAngle() > 0; }

bool SCGeometrySettings::isAutocropResetPerformed() const {
  return std::fabs(bounds_->straightenAngle()) < kTolerance && std::fabs(bounds_->rotationAngle()) < kTolerance &&
         !canResetCropSettings();
}

bool SCGeometrySettings::isModified() const {
  if (!bounds_->isModified() && SCGeometricUtility::NSRect(cropRect_, initialCropRect_)) return false;
  // A crop can differ from the initial one because it was reset to the bounds. With both angles at
  // zero and nothing left to reset, that state counts as unmodified.
  return !isAutocropResetPerformed();
}

// ---- undo

namespace {

const std::vector<std::string>& observedKeyPaths() {
  // fixedContentSize is missing on purpose: it enters through associatedKeyPaths as part of the
  // crop's step and so makes no step of its own.
  static const std::vector<std::string> keyPaths{
      kRotationKeyPath, kStraightenKeyPath, "cropRect", "constrained", "aspectRatio", "shouldScaleToFit",
      "heldCropRect",   "heldBounds"};
  return keyPaths;
}

// The crop's undo step also restores the fixed content size that went with it.
std::vector<std::string> associatedKeyPaths(const std::string& keyPath) {
  if (keyPath == "cropRect") return {"fixedContentSize"};
  return {};
}

}  // namespace

const std::vector<std::string>& SCGeometrySettings::keyPathsForValuesToObserveForUndo() const {
  return observedKeyPaths();
}

std::vector<std::string> SCGeometrySettings::keyPathsForValuesAssociatedWithValueForKeyPath(
    const std::string& keyPath) const {
  return associatedKeyPaths(keyPath);
}

const std::vector<std::string>& SCGeometrySettings::keyPathsForUndoableValues() const {
  static const std::vector<std::string> keyPaths = [] {
    // Gives the eight observed paths plus fixedContentSize right after cropRect. This is not the
    // order for writing; sortedKeyPaths sets that.
    std::vector<std::string> all;
    for (const auto& keyPath : observedKeyPaths()) {
      all.push_back(keyPath);
      for (auto& associated : associatedKeyPaths(keyPath)) all.push_back(associated);
    }
    return all;
  }();
  return keyPaths;
}

const std::vector<std::string>& SCGeometrySettings::keyPathsDependencyOrder() const {
  // Angles before the flags and the ratio, the crop after them, the fixed
  // size after the crop: no value written later recomputes one written before.
  static const std::vector<std::string> order{kRotationKeyPath, kStraightenKeyPath, "shouldScaleToFit",
                                              "constrained",    "aspectRatio",      "cropRect",
                                              "heldCropRect",   "heldBounds",       "fixedContentSize"};
  return order;
}

const std::vector<std::string>& SCGeometrySettings::undoRejectableKeyPaths() const {
  static const std::vector<std::string> keyPaths{"heldCropRect", "heldBounds"};
  return keyPaths;
}

bool SCGeometrySettings::shouldRejectUndoRegistrationForKeyPath(const std::string& keyPath) const {
  return keyPathsToRejectUndoRegistration_.count(keyPath) != 0;
}

std::optional<std::string> SCGeometrySettings::presentablePropertyNameForKeyPath(const std::string& keyPath) const {
  auto localized = [](const char* key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); };
  if (keyPath == kRotationKeyPath) return localized("BUTTON_ROTATE");
  if (keyPath == kStraightenKeyPath) return localized("UNDO_STRAIGHTEN");
  // One title for three paths, since a change of the flag or the ratio can change the crop in the
  // same edit.
  if (keyPath == "cropRect" || keyPath == "constrained" || keyPath == "aspectRatio") return localized("UNDO_CROP");
  if (keyPath == "shouldScaleToFit") return localized("UNDO_SCALE_TO_FIT");
  if (keyPath == "heldCropRect" || keyPath == "heldBounds") return std::string();
  return std::nullopt;
}

std::vector<std::string> SCGeometrySettings::sortedKeyPaths(const std::vector<std::string>& keyPaths) const {
  const auto& order = keyPathsDependencyOrder();
  auto rank = [&order](const std::string& keyPath) {
    // A path missing from the order gets the rank order.size() and sorts last; the stable sort
    // keeps such paths in their given order.
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), keyPath) - order.begin());
  };
  std::vector<std::string> sorted = keyPaths;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return sorted;
}

void SCGeometrySettings::setValuesForKeyPathsWithDictionary(const foundation::PropertyDictionary& keyPathToValue) {
  const auto& undoable = keyPathsForUndoableValues();
  // With automatic updates on, a restored angle would recompute the crop; with held updates on, a
  // restored crop would overwrite the held one.
  disableAutomaticUpdateDuringBlock([&] {
    disableHeldStateUpdateDuringBlock([&] {
      // The order matters even with both flags off, because setCropRect adjusts the fixed size
      // regardless of them. Given cropRect, fixedContentSize and the straighten angle, the writes
      // go angle, crop, fixed size.
      for (const auto& keyPath : sortedKeyPaths(keyPathToValue.keys())) {
        if (std::find(undoable.begin(), undoable.end(), keyPath) == undoable.end()) continue;
        setValueForKeyPath(keyPathToValue.get(keyPath), keyPath);
        // After such a write the next edit captures the restored crop and bounds instead of
        // continuing from an earlier capture.
        if (keyPath == kStraightenKeyPath || keyPath == "shouldScaleToFit") heldStateInitiallyUpdated_ = false;
      }
    });
  });
}

std::string SCGeometrySettings::description() const {
  return foundation::format("<SCGeometrySettings: crop %@, %@, ratio %@%@%@>", foundation::toString(cropRect_),
                            bounds_, aspectRatio_, constrained_ ? ", constrained" : "",
                            shouldScaleToFit_ ? ", scaled to fit" : "");
}

const KeyValueClass& SCGeometrySettings::keyValueClass() const {
  using G = SCGeometrySettings;
  static const auto cls = KeyValueClass::describe<G>(Object::keyValueClass(), [](auto& c) {
    c.property("bounds", &G::bounds);
    c.property("initialCropRect", &G::initialCropRect);
    c.property("cropRect", &G::cropRect, &G::setCropRect);
    c.property("constrained", &G::constrained, &G::setConstrained);
    c.property("aspectRatio", &G::aspectRatio, &G::setAspectRatio);
    c.property("shouldScaleToFit", &G::shouldScaleToFit, &G::setShouldScaleToFit);
    c.property("fixedContentSize", &G::fixedContentSize, &G::setFixedContentSize);
    c.property("heldCropRect", &G::heldCropRect, &G::setHeldCropRect);
    c.property("heldBounds", &G::heldBounds, &G::setHeldBounds);
    c.property("heldStateUpdateEnabled", &G::heldStateUpdateEnabled, &G::setHeldStateUpdateEnabled);
    c.property("heldStateInitiallyUpdated", &G::heldStateInitiallyUpdated, &G::setHeldStateInitiallyUpdated);
    c.property("automaticUpdateEnabled", &G::automaticUpdateEnabled, &G::setAutomaticUpdateEnabled);
    c.property("modified", &G::isModified);
    c.property("autocropResetPerformed", &G::isAutocropResetPerformed);
    c.property("canResetCropSettings", &G::canResetCropSettings);
    c.property("canResetStraightenSettings", &G::canResetStraightenSettings);
    c.property("canScaleToFit", &G::canScaleToFit);
    c.property("cropRectExceedsBounds", &G::isCropRectExceedsBounds);
    c.property("shouldRotate", &G::shouldRotate);
    // The setters of these four call willChangeValueForKey and didChangeValueForKey themselves;
    // those of the held values and the fixed size go through setAutomatically instead.
    c.manual("cropRect");
    c.manual("constrained");
    c.manual("aspectRatio");
    c.manual("shouldScaleToFit");
    // Lists what each query reads, so that its observers hear of the change. A query that starts
    // to read another property needs it added here; constrained is listed because
    // canResetCropSettings can be true through it alone.
    c.affectedBy("canResetCropSettings", {"cropRect", kRotationKeyPath, "constrained"});
    c.affectedBy("canResetStraightenSettings", {kStraightenKeyPath, "shouldScaleToFit"});
    c.affectedBy("canScaleToFit", {"cropRect", kStraightenKeyPath});
  });
  return cls;
}

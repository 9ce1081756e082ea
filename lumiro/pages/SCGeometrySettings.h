// The geometry of one page: its crop, whether the crop keeps an aspect ratio
// and which, the quarter turns and straighten angle (in an SCBounds), and
// scale-to-fit. The values are kept consistent with each other (a turn
// turns the crop and inverts the ratio, straightening recomputes the crop
// from the held crop, constraining reshapes it), are observable, undoable
// through an SCUndoHandler, and archive themselves into the page's entry of
// the crash-restore cache.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/coder.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/value.h"
#include "lumiro/pages/ISCUndoableSettings.h"
#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCCropRect.h"

// Contract.
// - "cropRect", "constrained", "aspectRatio" and "shouldScaleToFit" are
//   announced by their setters, only on a real change; every other key
//   automatically.
// - With automatic updates on, a change of one value updates those that
//   depend on it (see the setters); undo writes values back with automatic
//   and held-state updates off, so that each comes back exactly.
// - The held crop and bounds are what straightening and scale-to-fit are
//   computed from: they follow every crop change outside such an edit, and
//   are captured once when it starts (invalidateStraightenInitialState ends it).
// - Main thread only, like every change of the page model.
class SCGeometrySettings : public ISCUndoableSettings, public foundation::Coding {
 public:
  // Nothing for an empty rectangle or no bounds. The ratio is the image's
  // own when the crop is the whole turned image, else a custom one of the
  // crop's size. The settings observe the bounds' angles from now on.
  static std::shared_ptr<SCGeometrySettings> settingsWithCropRect(const foundation::Rect& cropRect,
                                                                  std::shared_ptr<SCBounds> bounds);
  // The settings a keyed archive holds (its root object); nothing for an
  // archive that is malformed, of another class, or holds values that make
  // no settings.
  static std::shared_ptr<SCGeometrySettings> settingsWithArchivedData(const foundation::Data& data);
  // The keyed archive of these settings.
  std::optional<foundation::Data> archivedData() const;
  // The classes a settings archive may hold.
  static const std::vector<std::string>& archivedClassNames();
  ~SCGeometrySettings() override;

  // ---- values
  const std::shared_ptr<SCBounds>& bounds() const { return bounds_; }
  const foundation::Rect& initialCropRect() const { return initialCropRect_; }
  const foundation::Rect& cropRect() const { return cropRect_; }
  // A change (beyond the tolerance) also updates the fixed content size and,
  // with held-state updates on, the held crop; then, with automatic updates
  // on, a constrained crop whose proportion drifted takes a custom ratio.
  void setCropRect(const foundation::Rect& cropRect);
  bool constrained() const { return constrained_; }
  // Switching on (with automatic updates on) reshapes the crop to the ratio.
  void setConstrained(bool constrained);
  const std::shared_ptr<SCAspectRatio>& aspectRatio() const { return aspectRatio_; }
  // Stores a copy; a new ratio reshapes a constrained crop (automatic updates on).
  void setAspectRatio(const std::shared_ptr<SCAspectRatio>& ratio);
  bool shouldScaleToFit() const { return shouldScaleToFit_; }
  // Captures the held state when no edit has yet; then shrinks the crop into
  // the straightened image, or gives it back the held crop's size.
  void setShouldScaleToFit(bool shouldScaleToFit);
  foundation::Size fixedContentSize() const { return fixedContentSize_; }
  void setFixedContentSize(foundation::Size size);
  const foundation::Rect& heldCropRect() const { return heldCropRect_; }
  void setHeldCropRect(const foundation::Rect& rect);
  const std::shared_ptr<SCBounds>& heldBounds() const { return heldBounds_; }
  void setHeldBounds(const std::shared_ptr<SCBounds>& bounds);
  bool heldStateUpdateEnabled() const { return heldStateUpdateEnabled_; }
  void setHeldStateUpdateEnabled(bool enabled) { heldStateUpdateEnabled_ = enabled; }
  bool heldStateInitiallyUpdated() const { return heldStateInitiallyUpdated_; }
  void setHeldStateInitiallyUpdated(bool updated) { heldStateInitiallyUpdated_ = updated; }
  bool automaticUpdateEnabled() const { return automaticUpdateEnabled_; }
  void setAutomaticUpdateEnabled(bool enabled) { automaticUpdateEnabled_ = enabled; }
  // The crop engine over the crop and the bounds (minimal edge 2), made on
  // first use after each crop change; nothing for an empty crop.
  std::shared_ptr<SCCropRect> currentCropRectUpdater() const;
  void setCurrentCropRectUpdater(std::shared_ptr<SCCropRect> updater) { currentCropRectUpdater_ = std::move(updater); }

  // ---- operations
  // The whole turned image centred in the extent, unconstrained, with the
  // image's own ratio.
  void resetCropSettings();
  // Straighten angle 0 (the crop comes back from the held crop), no scale-to-fit.
  void resetStraightenSettings();
  // Ends a straighten edit: the current crop and bounds become the held
  // state, without an undo step of their own.
  void invalidateStraightenInitialState();
  void disableAutomaticUpdateDuringBlock(const std::function<void()>& block);
  void disableHeldStateUpdateDuringBlock(const std::function<void()>& block);
  // The crop turned a quarter with the bounds (which turn as well) for a
  // change of +90 or -90; the crop itself for any other change.
  static foundation::Rect updatedCropRect(const foundation::Rect& cropRect, const std::shared_ptr<SCBounds>& bounds,
                                          double angle);
  // In the order of keyPathsDependencyOrder; others after them.
  std::vector<std::string> sortedKeyPaths(const std::vector<std::string>& keyPaths) const;

  // ---- queries
  bool isModified() const;
  bool isAutocropResetPerformed() const;
  bool canResetCropSettings() const;
  bool canResetStraightenSettings() const;
  bool canScaleToFit() const;
  bool isCropRectExceedsBounds() const;
  // A rotation above 0: a page turned by -90 answers false.
  bool shouldRotate() const;

  // ---- undo
  void setValuesForKeyPathsWithDictionary(const foundation::PropertyDictionary& keyPathToValue) override;
  const std::vector<std::string>& keyPathsForValuesToObserveForUndo() const override;
  std::vector<std::string> keyPathsForValuesAssociatedWithValueForKeyPath(const std::string& keyPath) const override;
  const std::vector<std::string>& keyPathsForUndoableValues() const;
  const std::vector<std::string>& keyPathsDependencyOrder() const;
  const std::vector<std::string>& undoRejectableKeyPaths() const;
  bool shouldRejectUndoRegistrationForKeyPath(const std::string& keyPath) const override;
  std::optional<std::string> presentablePropertyNameForKeyPath(const std::string& keyPath) const override;
  std::shared_ptr<ISCUndoableSettings> copySettings() const override { return copy(); }
  bool isEqualToSettings(const ISCUndoableSettings& other) const override;

  // ---- value semantics
  // This class or a subclass, equal bounds, held bounds and ratios, crops
  // and fixed sizes equal within the tolerance, the same flags.
  bool isEqual(const SCGeometrySettings& other) const;
  // Of what equality compares exactly: the initial size, the flags and the ratio.
  std::size_t hash() const;
  // As decoding an archive of these settings gives them: both update flags
  // on, no edit under way.
  std::shared_ptr<SCGeometrySettings> copy() const;

  // The nine values, in their archive order.
  void encodeWithCoder(foundation::Coder& coder) const override;
  bool initWithCoder(foundation::Coder& coder) override;

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  static const foundation::ClassRegistration<SCGeometrySettings> kClass;

 private:
  SCGeometrySettings() = default;
  // Creation step shared by the maker and decoding.
  bool initWithCropRect(const foundation::Rect& cropRect, std::shared_ptr<SCBounds> bounds);
  void updateFixedContentSizeIfNeeded();
  void updateAspectRatioOnCropRectChange();
  void updateCropRectOnAspectRatioChange();
  void updateCropRectOnScaleToFitChange();
  void boundsStraightenAngleDidChange(double oldAngle, double newAngle);
  void boundsRotationAngleDidChange(double oldAngle, double newAngle);
  void captureHeldState(const std::shared_ptr<SCBounds>& heldBounds);

  std::shared_ptr<SCBounds> bounds_;
  foundation::Rect initialCropRect_;
  foundation::Rect cropRect_;
  bool constrained_ = false;
  std::shared_ptr<SCAspectRatio> aspectRatio_;
  bool shouldScaleToFit_ = false;
  foundation::Size fixedContentSize_;
  foundation::Rect heldCropRect_;
  std::shared_ptr<SCBounds> heldBounds_;
  bool heldStateUpdateEnabled_ = true;
  bool heldStateInitiallyUpdated_ = false;
  bool automaticUpdateEnabled_ = true;
  mutable std::shared_ptr<SCCropRect> currentCropRectUpdater_;
  std::set<std::string> keyPathsToRejectUndoRegistration_;
};

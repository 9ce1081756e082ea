// The destination choices of the task editor's Scan To pop-up: the default
// folder, at most one folder or application of the task's or the user's
// choosing, a new e-mail message and Lumiro itself, and the one chosen now.
#pragma once

#include <memory>
#include <vector>

#include "foundation/key_value.h"

class SCDestinationManager;
class SHPDestinationPreset;

// Both optional.
class SCDestinationManagerDelegate {
 public:
  virtual ~SCDestinationManagerDelegate() = default;
  // The custom preset changed.
  virtual void destinationManagerDidUpdateAvailableDestinations(SCDestinationManager& manager) { (void)manager; }
  // The current preset changed (or was set again to the default).
  virtual void destinationManagerDidChangeCurrentDestination(SCDestinationManager& manager) { (void)manager; }
};

// Contract.
// - setCurrentPreset with a valid preset that equals none of the listed ones
//   makes it the custom preset first (replacing the one before); an invalid
//   preset, or none, makes the default folder current, and the delegate
//   hears of it even when the default was current already.
// - The delegate is not retained. Main thread only.
class SCDestinationManager : public foundation::Object {
 public:
  SCDestinationManager() = default;

  std::shared_ptr<SCDestinationManagerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCDestinationManagerDelegate>& delegate) { delegate_ = delegate; }

  // The default folder preset.
  const std::vector<std::shared_ptr<SHPDestinationPreset>>& defaultRevealPresets();
  // A new e-mail message, then Lumiro.
  const std::vector<std::shared_ptr<SHPDestinationPreset>>& defaultOpenPresets();
  const std::shared_ptr<SHPDestinationPreset>& customPreset() const { return customPreset_; }
  void setCustomPreset(std::shared_ptr<SHPDestinationPreset> preset);
  std::vector<std::shared_ptr<SHPDestinationPreset>> customPresets() const;
  std::shared_ptr<SHPDestinationPreset> defaultPreset();
  std::shared_ptr<SHPDestinationPreset> currentPreset();
  void setCurrentPreset(std::shared_ptr<SHPDestinationPreset> preset);

 private:
  bool isListed(const SHPDestinationPreset& preset);

  std::weak_ptr<SCDestinationManagerDelegate> delegate_;
  std::vector<std::shared_ptr<SHPDestinationPreset>> defaultRevealPresets_;
  std::vector<std::shared_ptr<SHPDestinationPreset>> defaultOpenPresets_;
  std::shared_ptr<SHPDestinationPreset> customPreset_;
  std::shared_ptr<SHPDestinationPreset> currentPreset_;
};

// The task editor's destination choices.
#include "lumiro/app/SCDestinationManager.h"

#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/app/SHPDestinationPresetDisplay.h"

// The list is built on the first call and then kept, so the returned reference stays usable while
// the manager lives.
const std::vector<std::shared_ptr<SHPDestinationPreset>>& SCDestinationManager::defaultRevealPresets() {
  if (defaultRevealPresets_.empty()) defaultRevealPresets_ = {SHPDestinationPreset::saveToDefaultDirectoryPreset()};
  return defaultRevealPresets_;
}

const std::vector<std::shared_ptr<SHPDestinationPreset>>& SCDestinationManager::defaultOpenPresets() {
  if (defaultOpenPresets_.empty())
    defaultOpenPresets_ = {SHPDestinationPreset::sendByEmailPreset(), SHPDestinationPreset::openInQXScanPreset()};
  return defaultOpenPresets_;
}

// The delegate is told on each call, also when the preset is null or equals the one before. The
// current preset is left alone.
void SCDestinationManager::setCustomPreset(std::shared_ptr<SHPDestinationPreset> preset) {
  customPreset_ = std::move(preset);
  if (auto delegate = delegate_.lock()) delegate->destinationManagerDidUpdateAvailableDestinations(*this);
}

std::vector<std::shared_ptr<SHPDestinationPreset>> SCDestinationManager::customPresets() const {
  if (customPreset_) return {customPreset_};
  return {};
}

std::shared_ptr<SHPDestinationPreset> SCDestinationManager::defaultPreset() { return defaultRevealPresets().front(); }

// Falls back to the default folder on first use without telling the delegate.
std::shared_ptr<SHPDestinationPreset> SCDestinationManager::currentPreset() {
  if (!currentPreset_) currentPreset_ = defaultPreset();
  return currentPreset_;
}

bool SCDestinationManager::isListed(const SHPDestinationPreset& preset) {
  // The null test is for customPreset_, which may be unset. Presets match by isEqual, not by
  // pointer.
  auto equal = [&](const std::shared_ptr<SHPDestinationPreset>& p) { return p && p->isEqual(preset); };
  for (const auto& p : defaultRevealPresets())
    if (equal(p)) return true;
  if (equal(customPreset_)) return true;
  for (const auto& p : defaultOpenPresets())
    if (equal(p)) return true;
  return false;
}

void SCDestinationManager::setCurrentPreset(std::shared_ptr<SHPDestinationPreset> preset) {
  if (preset && isValid(*preset)) {
    // The custom preset is stored first, so a delegate hearing of the new current preset already
    // finds it among the choices. The pointer is copied here because it is still needed below.
    if (!isListed(*preset)) setCustomPreset(preset);
    // An equal preset keeps the present object and sends no notice.
    if (!currentPreset_ || !currentPreset_->isEqual(*preset)) {
      currentPreset_ = std::move(preset);
      if (auto delegate = delegate_.lock()) delegate->destinationManagerDidChangeCurrentDestination(*this);
    }
    return;
  }
  currentPreset_ = defaultPreset();
  if (auto delegate = delegate_.lock()) delegate->destinationManagerDidChangeCurrentDestination(*this);
}

// Presets, their options and choices.
#include "scancapture/SCPScanPreset.h"

#include <algorithm>
#include <cmath>

#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "imagecapture/scanner_device.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"

namespace {

using foundation::Value;

std::shared_ptr<SCPPresetChoice> choice(Value v, std::string name) {
  return std::make_shared<SCPPresetChoice>(std::move(v), std::move(name));
}

// Builds new option and choice objects on each call, because a choice carries its own enabled flag
// and an option its own selection; sharing them would let one preset's device limits show up in
// another. Each default given here equals one of the listed values; one that didn't would make the
// option start on its first choice.
std::vector<std::shared_ptr<SCPPresetOption>> standardOptions() {
  std::vector<std::shared_ptr<SCPPresetOption>> o;
  auto add = [&](const char* name, std::vector<std::shared_ptr<SCPPresetChoice>> choices, Value def) {
    o.push_back(std::make_shared<SCPPresetOption>(name, std::move(choices), std::move(def)));
  };
  add(kSCMTypeOptionName,
      {choice(kSCMTypeAutomatic, "Automatic"), choice(kSCMTypePhoto, "Photo"), choice(kSCMTypeDocument, "Document")},
      kSCMTypeDocument);
  add(kSCMSourceOptionName,
      {choice(kSCMSourceAutomatic, "Automatic"), choice(kSCMSourceFlatbed, "Flatbed"),
       choice(kSCMSourceDocumentFeeder, "Document Feeder")},
      kSCMSourceFlatbed);
  add(kSCMOrientationOptionName,
      {choice(kSCMOrientationPortrait, "Portrait"), choice(kSCMOrientationLandscape, "Landscape")},
      kSCMOrientationPortrait);
  add(kSCMModeOptionName,
      {choice(kSCMModeColor, "Color"), choice(kSCMModeGrayscale, "Grayscale"), choice(kSCMModeBlackAndWhite, "Black & White")},
      kSCMModeColor);
  std::vector<std::shared_ptr<SCPPresetChoice>> res;
  // The values are stored as integers and the text is derived from them, so 300 becomes "300 dpi".
  // Resolutions outside this list join later through addChoice().
  for (int r : {75, 100, 150, 200, 300, 600, 1200}) res.push_back(choice(r, foundation::format("%@ dpi", r)));
  add(kSCMResolutionOptionName, std::move(res), 150);
  add(kSCMCropOptionName,
      {choice(kSCMCropSizeNotSpecified, "Not Specified"), choice(kSCMCropSizeNone, "None"),
       choice(kSCMCropSizeItemBounds, "Item Bounds"), choice(kSCMCropSize4x6, "4 x 6"), choice(kSCMCropSize5x7, "5 x 7"),
       choice(kSCMCropSize6x8, "6 x 8"), choice(kSCMCropSize8x10, "8 x 10"), choice(kSCMMetricCropSizeA3, "A3"),
       choice(kSCMMetricCropSizeA4, "A4"), choice(kSCMMetricCropSizeA5, "A5"), choice(kSCMUSCropSizeUSLetter, "US Letter"),
       choice(kSCMUSCropSizeUSLegal, "US Legal"), choice(kSCMUSCropSizeTabloid, "Tabloid")},
      kSCMCropSizeNotSpecified);
  add(kSCMOptimizeOptionName, {choice(false, "Off"), choice(true, "On")}, false);
  add(kSCMDeskewOptionName, {choice(false, "Off"), choice(true, "On")}, false);
  add(kSCMDuplexOptionName,
      {choice(kSCMDuplexOff, "Off"), choice(kSCMDuplexOn, "On"), choice(kSCMDuplexManual, "Manual")}, kSCMDuplexOff);
  add(kSCMBindingsOptionName, {choice(kSCMBindingLongEdge, "Long Edge"), choice(kSCMBindingShortEdge, "Short Edge")},
      kSCMBindingLongEdge);
  return o;
}

}  // namespace

std::string SCPLocalizedString(const std::string& key) {
  // English fallbacks for the framework's own preset names. A key that is not in this table falls
  // back to the key itself.
  static const std::map<std::string, std::string> english = {
      {kSCMStandardPresetName, "Standard"}, {kSCMLastUsedPresetName, "Last Used"}, {kSCMCustomPresetName, "Custom"},
      {kSCMPlaceholderPresetName, kSCMPlaceholderPresetName}};
  // The bundle is looked up by the address of this function, so the string table comes from
  // whichever binary holds this code, not from the running application.
  auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&SCPLocalizedString));
  auto it = english.find(key);
  std::string fallback = it == english.end() ? key : it->second;
  if (!bundle) return fallback;
  return bundle->localizedString(key, fallback, "ScanCaptureManager");
}

// ---- SCPPresetChoice

const foundation::KeyValueClass& SCPPresetChoice::keyValueClass() const {
  // Built on the first call and shared by all choices afterwards. The key "enabled" has to match
  // the one setEnabled() passes to setAutomatically().
  static const auto cls = foundation::KeyValueClass::describe<SCPPresetChoice>(Object::keyValueClass(), [](auto& c) {
    c.property("value", &SCPPresetChoice::value);
    c.property("localizedName", &SCPPresetChoice::localizedName);
    c.property("enabled", &SCPPresetChoice::isEnabled);
  });
  return cls;
}

// ---- SCPPresetOption

SCPPresetOption::SCPPresetOption(std::string name, std::vector<std::shared_ptr<SCPPresetChoice>> choices,
                                 foundation::Value defaultValue)
    : name_(std::move(name)), choices_(std::move(choices)) {
  // The selection is one of the option's own choice objects, never a separate value. When the
  // default matches nothing the first choice is taken, so the current choice is null only for an
  // option made without choices.
  current_ = choiceWithValue(defaultValue);
  if (!current_ && !choices_.empty()) current_ = choices_.front();
}

// Copies the choices too, with their enabled flags, so that enabling or selecting in the copy
// leaves the source alone. The selection is passed as a value and looked up again by the
// constructor, which makes it point at the copy's choice instead of the original's.
std::shared_ptr<SCPPresetOption> SCPPresetOption::copy() const {
  std::vector<std::shared_ptr<SCPPresetChoice>> choices;
  for (const auto& c : choices_) choices.push_back(std::make_shared<SCPPresetChoice>(c->value(), c->localizedName(), c->isEnabled()));
  auto o = std::make_shared<SCPPresetOption>(name_, std::move(choices), current_ ? current_->value() : Value());
  o->enabled_ = enabled_;
  return o;
}

std::shared_ptr<SCPPresetChoice> SCPPresetOption::choiceWithValue(const foundation::Value& value) const {
  for (const auto& c : choices_)
    if (c->value() == value || (value.isNumber() && c->value().isNumber() && c->value().doubleValue() == value.doubleValue()))
      return c;
  return nullptr;
}

// Enabled flags are not consulted: a disabled choice can be selected, which lets a stored preset
// load before a device is known. Selecting the choice that is already current returns true without
// notifying observers.
bool SCPPresetOption::selectChoiceWithValue(const foundation::Value& value) {
  auto c = choiceWithValue(value);
  if (!c) return false;
  if (c != current_) setAutomatically("currentChoice", current_, c);
  return true;
}

// Null and values already present are ignored, so adding a device's whole list repeatedly leaves
// no duplicates. Only resolutions are sorted, by number: 400 added to the standard list lands
// between 300 and 600. The current choice is held by pointer and survives the reordering.
void SCPPresetOption::addChoice(std::shared_ptr<SCPPresetChoice> c) {
  if (!c || choiceWithValue(c->value())) return;
  choices_.push_back(std::move(c));
  if (name_ == kSCMResolutionOptionName)
    std::stable_sort(choices_.begin(), choices_.end(),
                     [](const auto& a, const auto& b) { return a->value().doubleValue() < b->value().doubleValue(); });
}

const foundation::KeyValueClass& SCPPresetOption::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPPresetOption>(Object::keyValueClass(), [](auto& c) {
    c.property("name", &SCPPresetOption::name);
    c.property("currentChoice", &SCPPresetOption::currentChoice);
    c.property("availableChoices", &SCPPresetOption::availableChoices);
    c.property("enabled", &SCPPresetOption::isEnabled);
  });
  return cls;
}

// ---- SCPScanPreset

std::shared_ptr<SCPScanPreset> SCPScanPreset::create(std::string name) {
  // A default-constructed preset has no options; this fills them in, while copy() brings over
  // those of its source.
  auto p = std::make_shared<SCPScanPreset>();
  p->name_ = name.empty() ? kSCMStandardPresetName : std::move(name);
  p->options_ = standardOptions();
  return p;
}

std::shared_ptr<SCPScanPreset> SCPScanPreset::presetWithParameters(const foundation::Dictionary& parameters) {
  auto p = create(parameters.get(kSCMPresetNameKey).stringValue());
  // Walks the preset's own options and not the dictionary, so unknown keys are never looked at.
  for (const auto& o : p->options_) {
    const Value& v = parameters.get(o->name());
    if (v.isNull()) continue;
    // A resolution missing from the standard list is added so that a preset stored for a
    // particular device keeps it. A stored 400 fails to select, gets a "400 dpi" choice and is
    // then selected; 0 or 20000 is refused and the default of 150 stays. The upper bound also
    // keeps the cast to int in range.
    if (!o->selectChoiceWithValue(v) && o->name() == kSCMResolutionOptionName && v.integerValue() > 0 &&
        v.integerValue() <= 19200) {
      int dpi = int(v.integerValue());
      o->addChoice(std::make_shared<SCPPresetChoice>(dpi, foundation::format("%@ dpi", dpi)));
      o->selectChoiceWithValue(dpi);
    }
  }
  return p;
}

// Stores the name and the current values, which presetWithParameters() reads back. The modified
// flag, the enabled flags and the lists of choices are not kept.
foundation::Dictionary SCPScanPreset::propertyListRepresentation() const {
  foundation::Dictionary d;
  d.set(kSCMPresetNameKey, name_);
  for (const auto& o : options_)
    if (o->currentChoice()) d.set(o->name(), o->currentChoice()->value());
  return d;
}

std::shared_ptr<SCPScanPreset> SCPScanPreset::copy() const {
  auto p = std::make_shared<SCPScanPreset>();
  p->name_ = name_;
  p->modified_ = modified_;
  for (const auto& o : options_) p->options_.push_back(o->copy());
  return p;
}

std::string SCPScanPreset::localizedName() const {
  if (name_ == kSCMStandardPresetName || name_ == kSCMLastUsedPresetName || name_ == kSCMCustomPresetName ||
      name_ == kSCMPlaceholderPresetName)
    return SCPLocalizedString(name_);
  return name_;
}

// The name and the modified flag play no part. An option the other preset lacks reads as null
// there and so counts as different from a set value.
bool SCPScanPreset::isScanSettingsEqualToSettingsFromPreset(const SCPScanPreset& other) const {
  for (const auto& o : options_)
    if (!(valueOf(o->name()) == other.valueOf(o->name()))) return false;
  return true;
}

std::shared_ptr<SCPPresetOption> SCPScanPreset::option(std::string_view name) const {
  for (const auto& o : options_)
    if (o->name() == name) return o;
  return nullptr;
}

foundation::Value SCPScanPreset::valueOf(std::string_view optionName) const {
  auto o = option(optionName);
  return o && o->currentChoice() ? o->currentChoice()->value() : Value();
}

void SCPScanPreset::setDocumentType(int documentType) {
  // Types not listed below select "Not Specified", so a crop size left from an earlier document
  // type does not linger.
  int crop = kSCMCropSizeNotSpecified;
  switch (documentType) {
    case imagecapture::kDocumentTypeA4: crop = kSCMMetricCropSizeA4; break;
    case imagecapture::kDocumentTypeA5: crop = kSCMMetricCropSizeA5; break;
    case imagecapture::kDocumentTypeA3: crop = kSCMMetricCropSizeA3; break;
    case imagecapture::kDocumentTypeUSLetter: crop = kSCMUSCropSizeUSLetter; break;
    case imagecapture::kDocumentTypeUSLegal: crop = kSCMUSCropSizeUSLegal; break;
    case imagecapture::kDocumentTypeUSLedger: crop = kSCMUSCropSizeTabloid; break;
    case imagecapture::kDocumentType4x6: crop = kSCMCropSize4x6; break;
    case imagecapture::kDocumentType5x7: crop = kSCMCropSize5x7; break;
    case imagecapture::kDocumentType8x10: crop = kSCMCropSize8x10; break;
    default: break;
  }
  if (auto o = option(kSCMCropOptionName)) o->selectChoiceWithValue(crop);
}

void SCPScanPreset::updateWithDeviceCapabilities(const foundation::Dictionary& caps) {
  // A device's capabilities are empty until they have been read; the preset stays as it is until
  // then.
  if (caps.empty()) return;
  // A unit exists when its key holds a dictionary; a null pointer below means the device lacks it.
  const auto* flatbed = caps.get(kSCMCapabilityFlatBed).dictionary();
  const auto* feeder = caps.get(kSCMCapabilityDocumentFeeder).dictionary();
  if (auto source = option(kSCMSourceOptionName)) {
    for (const auto& c : source->availableChoices()) {
      const auto v = c->value().integerValue();
      c->setEnabled(v == kSCMSourceAutomatic ? flatbed || feeder
                    : v == kSCMSourceFlatbed ? flatbed != nullptr
                                             : feeder != nullptr);
    }
    // Checked only after the flags are updated. With a feeder alone, a preset on Flatbed moves to
    // Document Feeder. This has to come before the resolutions, since the source decides whose
    // list is used.
    auto current = source->currentChoice();
    if (current && !current->isEnabled())
      source->selectChoiceWithValue(flatbed ? kSCMSourceFlatbed : kSCMSourceDocumentFeeder);
  }
  bool duplex = feeder && feeder->get(kSCMCapabilityDuplexSupported).boolValue();
  if (auto d = option(kSCMDuplexOptionName)) {
    for (const auto& c : d->availableChoices()) {
      auto v = c->value().integerValue();
      // Manual needs just a feeder, On needs one that reports duplex. With a simplex feeder, a
      // preset set to On therefore falls back to Off, although Manual is enabled.
      c->setEnabled(v == kSCMDuplexOff || (v == kSCMDuplexOn && duplex) || (v == kSCMDuplexManual && feeder));
    }
    if (d->currentChoice() && !d->currentChoice()->isEnabled()) d->selectChoiceWithValue(kSCMDuplexOff);
  }
  // Resolutions of the unit the preset scans with.
  const auto* unit =
      valueOf(kSCMSourceOptionName).integerValue() == kSCMSourceDocumentFeeder && feeder ? feeder : flatbed ? flatbed : feeder;
  // With the Automatic source the flatbed's list is used if there is one, otherwise the feeder's.
  // A missing or empty list leaves the resolutions untouched.
  if (auto r = option(kSCMResolutionOptionName); r && unit) {
    if (const auto* list = unit->get(kSCMCapabilityResolutions).array(); list && !list->empty()) {
      for (const auto& v : *list)
        r->addChoice(std::make_shared<SCPPresetChoice>(v, foundation::format("%@ dpi", v.integerValue())));
      // Runs after the device's values were added, so they get enabled as well. Choices that came
      // from another device stay in the list but are disabled.
      for (const auto& c : r->availableChoices())
        c->setEnabled(std::any_of(list->begin(), list->end(), [&](const Value& v) { return v == c->value(); }));
      if (r->currentChoice() && !r->currentChoice()->isEnabled()) {
        double want = r->currentChoice()->value().doubleValue();
        // Picks the offered resolution nearest to the current one. For 150 and a list of 75, 200,
        // 600 the distances are 75, 50 and 450, so 200 wins. On a tie the earlier entry stays,
        // because the comparison is strict: 100, 200 gives 100.
        Value best = list->front();
        for (const auto& v : *list)
          if (std::abs(v.doubleValue() - want) < std::abs(best.doubleValue() - want)) best = v;
        r->selectChoiceWithValue(best);
      }
    }
  }
}

const foundation::KeyValueClass& SCPScanPreset::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPScanPreset>(Object::keyValueClass(), [](auto& c) {
    c.property("name", &SCPScanPreset::name);
    c.property("localizedName", &SCPScanPreset::localizedName);
    c.property("modified", &SCPScanPreset::isModified);
    // Each option under its name, so "type.currentChoice" can be observed.
    for (const char* name : {kSCMTypeOptionName, kSCMSourceOptionName, kSCMOrientationOptionName, kSCMModeOptionName,
                             kSCMResolutionOptionName, kSCMCropOptionName, kSCMOptimizeOptionName,
                             kSCMDeskewOptionName, kSCMDuplexOptionName, kSCMBindingsOptionName})
      c.property(name, std::function<foundation::PropertyValue(const SCPScanPreset&)>(
                           [name](const SCPScanPreset& p) { return foundation::PropertyValue(p.option(name)); }));
  });
  return cls;
}

std::string SCPScanPreset::description() const {
  return foundation::format("<SCPScanPreset %@ %@>", name_, foundation::Value(propertyListRepresentation()).description());
}

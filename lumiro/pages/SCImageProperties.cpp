// Image metadata: reading it from a file, the getters with their defaults,
// and the derived figures of the info pane.
#include "lumiro/pages/SCImageProperties.h"

#include <cmath>

#include "foundation/bundle.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"

using foundation::Dictionary;
using foundation::KeyValueClass;
using foundation::PropertyValue;
using foundation::Value;

namespace {
// Keeps image metadata in a single dictionary, filled from an image file or from a stored
// dictionary cut down to the keys listed here. Defaults are mostly supplied on reading, so an
// absent key stays absent until something writes it. The loaders write directly into a new object,
// while the property setters go through changeAutomatically so that observers are told. The
// derived figures are computed from the getters on each call. Colour adjustment and cropping leave
// the receiver unchanged and return either the receiver itself or an altered copy.
constexpr const char* kKeys[] = {kSCImagePropertyModelKey,      kSCImagePropertyDepthKey,
                                 kSCImagePropertyPixelWidthKey, kSCImagePropertyPixelHeightKey,
                                 kSCImagePropertyResolutionKey, kSCImagePropertyOrientationKey,
                                 kSCImagePropertyTitleKey};
}  // namespace

std::shared_ptr<SCImageProperties> SCImageProperties::initWithFilePath(const std::optional<foundation::Url>& url) {
  if (!url) return nullptr;
  auto properties = std::make_shared<SCImageProperties>();
  auto file = imaging::readImageProperties(url->path());
  if (!file) return properties;
  Dictionary& d = properties->properties_;
  // The 72 is stored here rather than supplied by the getter, so a readable file without a
  // resolution reports 72 while an empty object reports 0.
  if (file->dpiHeight > 0)
    d.set(kSCImagePropertyResolutionKey, file->dpiHeight);
  else
    d.set(kSCImagePropertyResolutionKey, 72);
  d.set(kSCImagePropertyDepthKey, file->bitsPerComponent);
  d.set(kSCImagePropertyModelKey, imaging::colorModelName(file->colorModel));
  // Sizes are kept as doubles, the same form the pixel size setters store.
  d.set(kSCImagePropertyPixelWidthKey, double(file->pixelWidth));
  d.set(kSCImagePropertyPixelHeightKey, double(file->pixelHeight));
  d.set(kSCImagePropertyOrientationKey, file->orientation);
  return properties;
}

std::shared_ptr<SCImageProperties> SCImageProperties::initWithPropertyListRepresentation(const Dictionary& dictionary) {
  auto properties = std::make_shared<SCImageProperties>();
  // Values are taken without a type check, so the getters must cope with an unexpected type:
  // colorModel falls back to "RGB" and title to nothing.
  for (const char* key : kKeys)
    if (const Value* v = dictionary.find(key)) properties->properties_.set(key, *v);
  return properties;
}

std::shared_ptr<SCImageProperties> SCImageProperties::self() const {
  // Needs the object to be owned by a shared_ptr already. The result is the same object with const
  // removed, so a change made through it changes the receiver.
  return std::static_pointer_cast<SCImageProperties>(const_cast<SCImageProperties*>(this)->shared_from_this());
}

std::string SCImageProperties::colorModel() const {
  const Value& v = properties_.get(kSCImagePropertyModelKey);
  return v.isString() ? *v.string() : "RGB";
}

void SCImageProperties::setColorModel(const std::optional<std::string>& model) {
  changeAutomatically("colorModel", [&] { properties_.set(kSCImagePropertyModelKey, model.value_or("RGB")); });
}

std::int64_t SCImageProperties::depth() const { return properties_.get(kSCImagePropertyDepthKey).integerValue(8); }

void SCImageProperties::setDepth(const std::optional<std::int64_t>& depth) {
  changeAutomatically("depth", [&] { properties_.set(kSCImagePropertyDepthKey, depth.value_or(8)); });
}

double SCImageProperties::pixelWidth() const { return sc_singlePrecision(properties_.get(kSCImagePropertyPixelWidthKey).doubleValue()); }

void SCImageProperties::setPixelWidth(double width) {
  changeAutomatically("pixelWidth", [&] { properties_.set(kSCImagePropertyPixelWidthKey, width); });
}

double SCImageProperties::pixelHeight() const {
  return sc_singlePrecision(properties_.get(kSCImagePropertyPixelHeightKey).doubleValue());
}

void SCImageProperties::setPixelHeight(double height) {
  changeAutomatically("pixelHeight", [&] { properties_.set(kSCImagePropertyPixelHeightKey, height); });
}

std::uint64_t SCImageProperties::resolution() const {
  const double r = properties_.get(kSCImagePropertyResolutionKey).doubleValue();
  // Converting a negative or too large double to an unsigned integer is undefined, so the range is
  // tested first; a NaN fails the test and gives 0. Fractions are dropped: 299.9 gives 299.
  return r > 0 && r < 1e18 ? static_cast<std::uint64_t>(r) : 0;
}

std::int64_t SCImageProperties::orientation() const {
  return properties_.get(kSCImagePropertyOrientationKey).integerValue(1);
}

void SCImageProperties::setOrientation(const std::optional<std::int64_t>& orientation) {
  // Returning here also avoids an announcement, unlike colorModel and depth, where nothing is
  // turned into a stored default.
  if (!orientation) return;
  changeAutomatically("orientation", [&] { properties_.set(kSCImagePropertyOrientationKey, *orientation); });
}

std::optional<std::string> SCImageProperties::title() const {
  const Value& v = properties_.get(kSCImagePropertyTitleKey);
  if (!v.isString()) return std::nullopt;
  return *v.string();
}

void SCImageProperties::setTitle(const std::optional<std::string>& title) {
  if (!title) return;
  changeAutomatically("title", [&] { properties_.set(kSCImagePropertyTitleKey, *title); });
}

foundation::Size SCImageProperties::sizeRespectingOrientation() const {
  const std::int64_t o = orientation();
  // Orientations 5 to 8 swap the axes: 4000 by 3000 stored with orientation 6 gives 3000 by 4000.
  if (o >= 5 && o <= 8) return {pixelHeight(), pixelWidth()};
  return {pixelWidth(), pixelHeight()};
}

double SCImageProperties::estimatedFileSize() const {
  const double bits = colorModel() == "Gray" ? double(depth()) : double(depth()) * 4;
  // 8388608 is the number of bits in 1024 * 1024 bytes. At depth 8 and 4000 by 3000 pixels, "RGB"
  // takes 32 bits a pixel and gives 45.78; "Gray" takes 8 and gives 11.44.
  const double megabytes = bits * pixelWidth() * pixelHeight() / 8388608.0;
  return std::round(megabytes * 100) / 100;
}

std::optional<std::string> SCImageProperties::localizedColorModelName() const {
  const char* key = nullptr;
  const std::string model = colorModel();
  switch (depth()) {
    // Depth 1 has a name whatever the model is; 8 and 16 leave the key null for models other than
    // "RGB" and "Gray".
    case 1: key = "BLACK_AND_WHITE"; break;
    case 16: key = model == "RGB" ? "OPTIMUM_COLOR" : model == "Gray" ? "OPTIMUM_GRAY" : nullptr; break;
    case 8: key = model == "RGB" ? "STANDARD_COLOR" : model == "Gray" ? "GRAYSCALE" : nullptr; break;
    default: break;
  }
  if (!key) return std::nullopt;
  return foundation::Bundle::mainBundle()->localizedString(key, {});
}

std::shared_ptr<SCImageProperties> SCImageProperties::propertiesByApplyingColorAdjustments(
    const std::shared_ptr<SCImageProcessingAttributes>& settings) const {
  // The result may be the receiver itself, so callers must not assume that they own a separate
  // object.
  if (!settings || !settings->isModified()) return self();
  auto adjusted = copy();
  // Tint and temperature bring colour into a grey image; the other adjustments keep the model.
  if (settings->shouldApplyTint() || settings->shouldApplyTemprature()) adjusted->setColorModel("RGB");
  // Depth 1 is raised to 8 and 16 stays 16. A "Gray" image of depth 1 with only its exposure
  // changed thus moves from "BLACK_AND_WHITE" to "GRAYSCALE".
  if (adjusted->depth() <= 8) adjusted->setDepth(8);
  return adjusted;
}

std::shared_ptr<SCImageProperties> SCImageProperties::propertiesByCroppingToRect(const foundation::Rect& rect) const {
  if (rect.isEmpty()) return self();
  // Only the pixel size is replaced; depth, model, resolution, orientation and title carry over.
  auto cropped = copy();
  cropped->setPixelWidth(rect.width());
  cropped->setPixelHeight(rect.height());
  return cropped;
}

const KeyValueClass& SCImageProperties::keyValueClass() const {
  using P = SCImageProperties;
  static const auto cls = KeyValueClass::describe<P>(Object::keyValueClass(), [](auto& c) {
    c.property(
        "colorModel", [](const P& p) { return PropertyValue(p.colorModel()); },
        [](P& p, const PropertyValue& v) {
          // Nil is handed on as nothing so that each setter applies its own rule: the model
          // becomes "RGB" and the depth 8, while orientation and title stay as they are.
          p.setColorModel(v.isNil() ? std::nullopt : std::optional<std::string>(v.stringValue()));
        });
    c.property(
        "depth", [](const P& p) { return PropertyValue(p.depth()); },
        [](P& p, const PropertyValue& v) {
          p.setDepth(v.isNil() ? std::nullopt : std::optional<std::int64_t>(v.integerValue()));
        });
    c.property("pixelWidth", &P::pixelWidth, &P::setPixelWidth);
    c.property("pixelHeight", &P::pixelHeight, &P::setPixelHeight);
    c.property(
        "orientation", [](const P& p) { return PropertyValue(p.orientation()); },
        [](P& p, const PropertyValue& v) {
          p.setOrientation(v.isNil() ? std::nullopt : std::optional<std::int64_t>(v.integerValue()));
        });
    c.property(
        "title", [](const P& p) { return p.title() ? PropertyValue(*p.title()) : PropertyValue(); },
        [](P& p, const PropertyValue& v) {
          p.setTitle(v.isNil() ? std::nullopt : std::optional<std::string>(v.stringValue()));
        });
    // Registered without a setter, because the name is derived.
    c.property(
        "localizedColorModelName",
        [](const P& p) { return p.localizedColorModelName() ? PropertyValue(*p.localizedColorModelName()) : PropertyValue(); });
    c.property("estimatedFileSize", &P::estimatedFileSize);
    c.property("resolution", &P::resolution);
    // The name is chosen from these two alone, so a change of either must refresh it.
    c.affectedBy("localizedColorModelName", {"colorModel", "depth"});
    c.affectedBy("estimatedFileSize", {"colorModel", "depth"});
  });
  return cls;
}

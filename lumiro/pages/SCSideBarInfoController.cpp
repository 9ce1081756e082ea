// The info pane and its strings.
#include "lumiro/pages/SCSideBarInfoController.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "appkit/color.h"
#include "appkit/text_field.h"
#include "appkit/view.h"
#include "foundation/bundle.h"
#include "lumiro/pages/SCImageProperties.h"

namespace {

// Turns the image properties of the current page into display strings and keeps four labels
// showing them. The strings are computed on each read and never stored; keyValueClass declares
// which property keys each one depends on. The controller observes its own four strings, so a
// change in the properties comes back through observeValueForKeyPath and refreshLabels, which
// reads the strings again by key. Controllers have to be made with create(), which sets up that
// observation.
std::string localized(const char* key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

// A figure shown as an unsigned 32-bit number: negative or unreadable
// values show as 0, huge ones as the largest.
std::uint32_t asUnsigned32(double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // up as 0.
  if (!(value > 0)) return 0;
  // Must come before the cast, because converting a double outside the target's range is undefined
  // behaviour in C++.
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// loadView pairs these keys with the titles by position, and each must be a property name declared
// in keyValueClass, so a change here has to be made in both places.
constexpr const char* kStringKeys[] = {"modeString", "resolutionString", "imageSizeString", "estimatedFileSizeString"};

}  // namespace

std::shared_ptr<SCSideBarInfoController> SCSideBarInfoController::create() {
  std::shared_ptr<SCSideBarInfoController> controller(new SCSideBarInfoController());
  // Registered here and not in the constructor, because a shared pointer to the controller exists
  // only once construction is over.
  for (const char* key : kStringKeys)
    controller->addObserver(std::static_pointer_cast<foundation::KeyValueObserver>(controller), key);
  return controller;
}

// Takes back the registrations the controller made on itself in create().
SCSideBarInfoController::~SCSideBarInfoController() { removeObserver(this); }

// The change is made under the key "imageProperties", which all four strings list as a dependency,
// so no label has to be touched here.
void SCSideBarInfoController::setImageProperties(std::shared_ptr<SCImageProperties> properties) {
  setAutomatically("imageProperties", imageProperties_, std::move(properties));
}

std::string SCSideBarInfoController::estimatedFileSizeString() const {
  if (!imageProperties_) return {};
  double size = imageProperties_->estimatedFileSize();
  const char* unit = "MB";
  // Exactly 1024 stays "1024.00 MB", while 1536 is divided to 1.5 and shows as "1.50 GB" (before
  // the unit is localized).
  if (size > 1024) {
    size /= 1024;
    unit = "GB";
  }
  // Zero, negative and NaN sizes all fail this comparison and show as 0.01. A size converted to GB
  // is above 1 and is not affected.
  if (!(size >= 0.01)) size = 0.01;
  char text[64];
  // The output is cut to the buffer if a localized unit is too long for it.
  std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(static_cast<float>(size)), localized(unit).c_str());
  return text;
}

std::string SCSideBarInfoController::imageSizeString() const {
  if (!imageProperties_) return {};
  char text[64];
  // Rounding up comes before the conversion, which would otherwise drop the fraction: 2480.2 by
  // 3507.5 gives "2481 x 3508".
  std::snprintf(text, sizeof text, "%u x %u", asUnsigned32(std::ceil(imageProperties_->pixelWidth())),
                asUnsigned32(std::ceil(imageProperties_->pixelHeight())));
  return text;
}

std::string SCSideBarInfoController::resolutionString() const {
  if (!imageProperties_) return {};
  char text[64];
  // Unlike the pixel size, a fractional resolution would be cut, not rounded up.
  std::snprintf(text, sizeof text, "%u %s", asUnsigned32(static_cast<double>(imageProperties_->resolution())),
                localized("PPI").c_str());
  return text;
}

std::string SCSideBarInfoController::modeString() const {
  if (!imageProperties_) return {};
  return imageProperties_->localizedColorModelName().value_or("");
}

std::string SCSideBarInfoController::modeTitle() const { return localized("INFO_MODE"); }
std::string SCSideBarInfoController::resolutionTitle() const { return localized("INFO_RESOLUTION"); }
std::string SCSideBarInfoController::dimenstionsTitle() const { return localized("INFO_DIMENSIONS"); }
std::string SCSideBarInfoController::sizeTitle() const { return localized("INFO_SIZE"); }
std::string SCSideBarInfoController::uncompressedTitle() const { return localized("INFO_SIZE_UNCOMPRESSED"); }

// Returns null for an unknown key, before the view is loaded, and once the label itself is gone.
std::shared_ptr<appkit::TextField> SCSideBarInfoController::valueLabel(const std::string& key) const {
  for (const auto& [k, label] : valueLabels_)
    if (k == key) return label.lock();
  return nullptr;
}

void SCSideBarInfoController::loadView() {
  // Four rows from the top: a grey title over a white value; the size row
  // says under its value that the size is the uncompressed one.
  constexpr double kRowHeight = 44, kHeight = 4 * kRowHeight + 30;
  auto view = std::make_shared<appkit::View>(foundation::Rect(0, 0, kPaneWidth, kHeight));
  const std::pair<std::string, std::string> rows[] = {{modeTitle(), kStringKeys[0]},
                                                      {resolutionTitle(), kStringKeys[1]},
                                                      {dimenstionsTitle(), kStringKeys[2]},
                                                      {sizeTitle(), kStringKeys[3]}};
  // y grows upwards, so rows are placed by lowering top. The height is 4 * 44 + 30 = 206 and top
  // starts at 191: the first title covers 173 to 191, its value 155 to 173, and the next row
  // starts from 147.
  double top = kHeight - 15;
  for (const auto& [title, key] : rows) {
    auto titleLabel = appkit::TextField::labelWithString(title);
    titleLabel->setFrame(foundation::Rect(15, top - 18, kPaneWidth - 30, 18));
    titleLabel->setTextColor(appkit::Color::colorWithCalibratedWhite(0.7, 1));
    auto value = appkit::TextField::labelWithString({});
    value->setFrame(foundation::Rect(15, top - 36, kPaneWidth - 30, 18));
    value->setTextColor(appkit::Color::whiteColor());
    view->addSubview(titleLabel);
    view->addSubview(value);
    // Only a weak reference is kept, so the label must already be in the view, which owns it, when
    // the local pointer ends.
    valueLabels_.emplace_back(key, value);
    top -= kRowHeight;
  }
  auto note = appkit::TextField::labelWithString(uncompressedTitle());
  // After four rows top is 191 - 176 = 15, which puts the note at y 11.
  note->setFrame(foundation::Rect(15, top - 4, kPaneWidth - 30, 16));
  note->setTextColor(appkit::Color::colorWithCalibratedWhite(0.6, 1));
  view->addSubview(note);
  setView(view);
  // Properties may have been set before the view was loaded; no change would then arrive to fill
  // the new labels.
  refreshLabels();
}

// Rewrites every label whichever string changed, and does nothing before loadView has filled the
// list.
void SCSideBarInfoController::refreshLabels() {
  for (const auto& [key, weak] : valueLabels_)
    if (auto label = weak.lock()) label->setStringValue(valueForKey(key).stringValue());
}

void SCSideBarInfoController::observeValueForKeyPath(const std::string&, foundation::Object*,
                                                     const foundation::KeyValueChange&,
                                                     const foundation::ObservationContext&) {
  refreshLabels();
}

const foundation::KeyValueClass& SCSideBarInfoController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCSideBarInfoController>(
      appkit::ViewController::keyValueClass(), [](auto& c) {
        c.property("imageProperties", &SCSideBarInfoController::imageProperties);
        c.property("estimatedFileSizeString", &SCSideBarInfoController::estimatedFileSizeString);
        c.property("imageSizeString", &SCSideBarInfoController::imageSizeString);
        c.property("resolutionString", &SCSideBarInfoController::resolutionString);
        c.property("modeString", &SCSideBarInfoController::modeString);
        c.property("modeTitle", &SCSideBarInfoController::modeTitle);
        c.property("resolutionTitle", &SCSideBarInfoController::resolutionTitle);
        c.property("dimenstionsTitle", &SCSideBarInfoController::dimenstionsTitle);
        c.property("sizeTitle", &SCSideBarInfoController::sizeTitle);
        c.property("uncompressedTitle", &SCSideBarInfoController::uncompressedTitle);
        // Each string lists the object as well as the keys inside it: the first covers replacing
        // the properties, the others a value changing within the same object. Replacing the object
        // touches all four strings, so the observer can run several times for one set.
        c.affectedBy("estimatedFileSizeString", {"imageProperties", "imageProperties.estimatedFileSize"});
        c.affectedBy("imageSizeString",
                     {"imageProperties", "imageProperties.pixelWidth", "imageProperties.pixelHeight"});
        c.affectedBy("resolutionString", {"imageProperties", "imageProperties.resolution"});
        c.affectedBy("modeString", {"imageProperties", "imageProperties.localizedColorModelName"});
      });
  return cls;
}

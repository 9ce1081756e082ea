// Shadowed labels.
#include "utilityhost/TVKShadowLabel.h"

#include "appkit/shadow.h"
#include "foundation/class_registry.h"

namespace {

// Registers the label class by name and gives labels a cell that sets white 12-point text and adds
// the shadow whenever the displayed text is asked for. The stored string itself stays plain.
const foundation::ClassRegistration<TVKShadowLabel> kShadowLabelClass{{.name = "TVKShadowLabel", .superclass = "NSTextField"}};

}  // namespace

TVKShadowLabelCell::TVKShadowLabelCell() {
  setTextColor(appkit::Color::whiteColor());
  setFont(appkit::Font(appkit::Font::systemFontFamily(), 12));
}

appkit::AttributedString TVKShadowLabelCell::displayedText() const {
  appkit::AttributedString text = appkit::TextFieldCell::displayedText();
  // The first character's attributes, with the shadow added, are set on the text, so the font and
  // colour from the constructor are carried over.
  appkit::TextAttributes attributes = text.attributesAtIndex(0);
  attributes.shadow = appkit::Shadow({0, -1}, 1, appkit::Color::colorWithCalibratedWhite(0, 0.6));
  text.setAttributes(attributes);
  return text;
}

TVKShadowLabel::TVKShadowLabel(const foundation::Rect& frame, const std::string& text)
    : appkit::TextField(frame, std::make_shared<TVKShadowLabelCell>()) {
  setEditable(false);
  setSelectable(false);
  setBezeled(false);
  setBordered(false);
  setDrawsBackground(false);
  setStringValue(text);
}

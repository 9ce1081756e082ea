// Labels for dark backgrounds: light text with a dark shadow below it, as
// the monitor views show captions and states over their gradient.
#pragma once

#include <memory>
#include <string>

#include "appkit/text_field.h"

class TVKShadowLabelCell : public appkit::TextFieldCell {
 public:
  TVKShadowLabelCell();
  appkit::AttributedString displayedText() const override;
};

// Not editable, not selectable, no bezel or background; white text in the
// label font of 12 points, its shadow one point below.
class TVKShadowLabel : public appkit::TextField {
 public:
  explicit TVKShadowLabel(const foundation::Rect& frame = {}, const std::string& text = {});
};

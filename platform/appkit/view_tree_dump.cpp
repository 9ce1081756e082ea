// The text form of a view tree.
#include "appkit/view_tree_dump.h"

#include <cmath>
#include <sstream>

#include "appkit/control.h"
#include "appkit/image.h"
#include "appkit/image_view.h"
#include "appkit/view.h"
#include "foundation/class_registry.h"

namespace appkit {
namespace {

// Turns a view tree into indented text by a pre-order walk. describeViewTree starts describe at
// depth 0; describe builds one line from a view's class, frame, control or image state and
// accessibility, appends it to a shared output string, then recurses into the subviews with the
// depth raised by one. The small helpers above it format numbers, quote text and name classes and
// alignments, and none of them keeps state.
std::string number(double value) {
  // Scaling by 100 and back keeps two decimals: 10.456 becomes 1045.6, rounds to 1046 and gives
  // 10.46.
  double rounded = std::round(value * 100) / 100;
  // A value such as -0.001 rounds to negative zero, which compares equal to 0 and is replaced by
  // the positive one.
  if (rounded == 0) rounded = 0;  // no "-0"
  std::ostringstream out;
  out << rounded;
  return out.str();
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // A line break in the text would split the view's line in two, so it is written as a backslash
    // and an n.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string className(const View& view) {
  // A registered class name wins; otherwise typeid gives the view's dynamic type, so a subclass is
  // named as itself.
  if (auto cls = foundation::ClassRegistry::classOf(view)) return cls->name();
  return foundation::demangledTypeName(typeid(view));
}

const char* alignmentName(TextAlignment alignment) {
  switch (alignment) {
    case TextAlignment::Left: return "left";
    case TextAlignment::Right: return "right";
    case TextAlignment::Center: return "center";
    case TextAlignment::Justified: return "justified";
    case TextAlignment::Natural: return "natural";
  }
  return "natural";
}

void appendAccessibility(std::string& line, const AccessibilityAttributes& a, const std::string& prefix) {
  if (!a.role.empty()) line += " " + prefix + "role=" + quoted(a.role);
  if (!a.roleDescription.empty()) line += " " + prefix + "roleDescription=" + quoted(a.roleDescription);
  if (!a.value.empty()) line += " " + prefix + "value=" + quoted(a.value);
  if (!a.description.empty()) line += " " + prefix + "description=" + quoted(a.description);
}

void describe(const View& view, int depth, std::string& out) {
  const foundation::Rect f = view.frame();
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  line += className(view) + " (" + number(f.minX()) + ", " + number(f.minY()) + ", " + number(f.width()) + ", " +
          number(f.height()) + ")";
  if (view.isHidden()) line += " hidden";
  if (const auto* control = dynamic_cast<const Control*>(&view)) {
    line += " text=" + quoted(control->stringValue());
    line += " align=" + std::string(alignmentName(control->alignment()));
  }
  if (const auto* imageView = dynamic_cast<const ImageView*>(&view)) {
    if (const auto& image = imageView->image()) {
      line += " image=";
      // An unnamed 16 by 16 point image prints as 16x16 without quotes, which tells it apart from
      // a quoted name.
      line += image->name().empty() ? number(image->size().width) + "x" + number(image->size().height) : quoted(image->name());
    } else {
      line += " image=none";
    }
  }
  appendAccessibility(line, view.accessibility(), "");
  if (const auto* control = dynamic_cast<const Control*>(&view))
    if (control->cell()) appendAccessibility(line, control->cell()->accessibility(), "cell.");
  out += line + "\n";
  // The parent's line is already in the output, so subviews follow it in their own order, each
  // level two spaces further in.
  for (const auto& subview : view.subviews()) describe(*subview, depth + 1, out);
}

}  // namespace

std::string describeViewTree(const View& view) {
  std::string out;
  describe(view, 0, out);
  return out;
}

}  // namespace appkit

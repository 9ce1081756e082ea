// A view tree as text, one line a view, indented by depth: its class, frame
// (in its superview's coordinates), what it shows and its accessibility, so
// that tests and hosts can see a layout without pixels.
#pragma once

#include <string>

namespace appkit {

class View;

// Each line: "<class> (x, y, w, h)" and then, where they apply, "hidden",
// the text of a control ("text=…", with "align=left|right|center"), the
// image of an image view ("image=<name>", or its size in points when it has
// no name), and the accessibility attributes that are set ("role=…",
// "roleDescription=…", "value=…", "description=…"; a control's cell's as
// "cell.description=…"). Coordinates are rounded to 1/100 point; texts are
// quoted with quotes and backslashes escaped.
std::string describeViewTree(const View& view);

}  // namespace appkit

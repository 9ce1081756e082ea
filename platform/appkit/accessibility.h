// What assistive technologies are told about a view or a cell: its role and
// the role's description, its value and its description. Views and cells
// carry these as plain attributes; backends and tests read them.
#pragma once

#include <string>

namespace appkit {

struct AccessibilityAttributes {
  std::string role;             // "AXStaticText", ...; empty: the view's default
  std::string roleDescription;  // what the element is, in words ("Device State")
  std::string value;            // what it shows, where the text differs
  std::string description;      // what it is for
  bool operator==(const AccessibilityAttributes&) const = default;
  bool empty() const { return role.empty() && roleDescription.empty() && value.empty() && description.empty(); }
};

}  // namespace appkit

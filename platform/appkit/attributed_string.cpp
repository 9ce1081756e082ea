// Attributed strings: runs, measuring and drawing.
#include "appkit/attributed_string.h"

#include <algorithm>

#include "appkit/detail/pango_support.h"
#include "appkit/graphics_context.h"

namespace appkit {

AttributedString::AttributedString(std::string string, TextAttributes attributes) : string_(std::move(string)) {
  // The length is read from the member, as the parameter has been moved from. An empty text still
  // gets one run of length zero, which keeps its attributes for later.
  runs_.push_back(Run{0, string_.size(), std::move(attributes)});
}

TextAttributes AttributedString::attributesAtIndex(std::size_t index) const {
  if (runs_.empty()) return {};
  for (const auto& run : runs_)
    if (index >= run.start && index < run.start + run.length) return run.attributes;
  return runs_.front().attributes;
}

void AttributedString::setAttributes(const TextAttributes& attributes, std::size_t start, std::size_t length) {
  if (runs_.empty()) runs_.push_back(Run{0, string_.size(), {}});
  start = std::min(start, string_.size());
  // Capping length before the addition keeps start + length from wrapping round when a caller
  // passes a huge length to mean "to the end".
  const std::size_t end = std::min(string_.size(), start + std::min(length, string_.size()));
  // An empty range changes nothing, except on an empty string, where the new attributes replace
  // those of its single empty run.
  if (end <= start && !string_.empty()) return;
  std::vector<Run> out;
  // Each old run keeps what lies before start and after end. One run over 10 bytes, given new
  // attributes for 3 to 5, leaves 0 to 3 and 5 to 10, and the new run fills the gap.
  for (const auto& run : runs_) {
    const std::size_t rs = run.start, re = run.start + run.length;
    if (rs < start) out.push_back(Run{rs, std::min(re, start) - rs, run.attributes});
    if (re > end) out.push_back(Run{std::max(rs, end), re - std::max(rs, end), run.attributes});
  }
  out.push_back(Run{start, end - start, attributes});
  std::sort(out.begin(), out.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
  runs_ = std::move(out);
  merge();
}

void AttributedString::append(const AttributedString& other) {
  const std::size_t base = string_.size();
  string_ += other.string_;
  for (auto run : other.runs_) {
    run.start += base;
    runs_.push_back(run);
  }
  merge();
}

// Brings the runs to one form: neighbours with equal attributes joined, empty runs dropped, and at
// least one run left. An empty run survives only as the first one of an empty string. Expects the
// runs sorted by start.
void AttributedString::merge() {
  std::vector<Run> out;
  for (const auto& run : runs_) {
    if (run.length == 0 && !(string_.empty() && out.empty())) continue;
    if (!out.empty() && out.back().attributes == run.attributes && out.back().start + out.back().length == run.start)
      out.back().length += run.length;
    else
      out.push_back(run);
  }
  if (out.empty()) out.push_back(Run{0, string_.size(), runs_.empty() ? TextAttributes{} : runs_.front().attributes});
  runs_ = std::move(out);
}

foundation::Size AttributedString::size() const {
  if (string_.empty()) return {};
  auto layout = detail::measuringLayout(*this, 0, false);
  return detail::layoutSize(layout.get());
}

foundation::Size AttributedString::sizeWithWidth(double width) const {
  if (string_.empty()) return {};
  auto layout = detail::measuringLayout(*this, width, true);
  return detail::layoutSize(layout.get());
}

void AttributedString::drawInRect(const foundation::Rect& rect) const {
  if (auto context = GraphicsContext::currentContext()) context->drawAttributedString(*this, rect, true);
}

void AttributedString::drawAtPoint(foundation::Point point) const {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // In y-up coordinates the rectangle's origin is its lower left: a point at y 100 with text 14
  // high gives 86.
  const foundation::Size s = size();
  // The point is the top left as the coordinates lie.
  const double y = context->isFlipped() ? point.y : point.y - s.height;
  context->drawAttributedString(*this, foundation::Rect(point.x, y, s.width + 1, s.height), false);
}

bool AttributedString::operator==(const AttributedString& other) const {
  // Run boundaries count too; merge keeps equally styled texts from differing merely in how they
  // were split.
  if (string_ != other.string_ || runs_.size() != other.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i].start != other.runs_[i].start || runs_[i].length != other.runs_[i].length ||
        !(runs_[i].attributes == other.runs_[i].attributes))
      return false;
  return true;
}

}  // namespace appkit

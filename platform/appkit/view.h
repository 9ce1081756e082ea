// Views: rectangles in a tree under a window's content view, with the state
// that controls and drawing build on (frame, bounds, hidden, needs display).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/key_value.h"

namespace appkit {

class Window;

// Contract.
// - A view's frame is in its superview's coordinates (a content view's in
//   its window's), y-up; its bounds have the frame's size at origin 0, 0.
// - A view holds its subviews; its superview and window are not retained.
// - Observable keys: "frame", "hidden".
// - Main thread only.
class View : public foundation::Object {
 public:
  explicit View(const foundation::Rect& frame = {});
  ~View() override;

  foundation::Rect frame() const { return frame_; }
  void setFrame(const foundation::Rect& frame);
  void setFrameSize(foundation::Size size);
  foundation::Rect bounds() const { return foundation::Rect({0, 0}, frame_.size); }

  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Moves the view here from any earlier superview.
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  std::shared_ptr<Window> window() const { return window_.lock(); }
  bool isDescendantOf(const View& view) const;

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needsDisplay) { needsDisplay_ = needsDisplay; }

  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  // After the view (or an ancestor) moved to another window or to none.
  virtual void viewDidMoveToWindow() {}

 private:
  friend class Window;
  void setWindow(const std::shared_ptr<Window>& window);

  foundation::Rect frame_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<Window> window_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  bool needsDisplay_ = true;
  long tag_ = 0;
  std::string identifier_;
};

}  // namespace appkit

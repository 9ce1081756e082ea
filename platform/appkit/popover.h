// Popovers: a content view controller's view shown next to a rectangle of a
// view, in a rounded frame with an arrow pointing at it, closed by its owner
// or, when transient, by a click anywhere else in the window. The frame is a
// view of the window's own tree, so it draws and takes events the same way
// headless and on screen.
#pragma once

#include <functional>
#include <memory>

#include "appkit/color.h"
#include "appkit/view.h"
#include "appkit/view_controller.h"
#include "foundation/geometry.h"

namespace appkit {

enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };
enum class PopoverBehavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };
enum class PopoverAppearance { Minimal, HUD };

// Contract.
// - showRelativeToRect places the frame (content size plus the margin and
//   the arrow) against the preferred edge of the rectangle (the view's
//   coordinates), centred along it and kept inside the window's content; an
//   edge without room gives way to the opposite one. Showing a shown popover
//   moves it.
// - A transient popover lays a transparent cover over the rest of the
//   window: a mouse-down there closes the popover and then goes on to the
//   view under it, as if the popover had not been there.
// - close() removes the frame (and the cover) and runs onClose once; nothing
//   when not shown. The content controller is retained, the positioning
//   view is not.
// - Main thread only.
class Popover : public foundation::Object {
 public:
  static constexpr double kArrowHeight = 8;
  static constexpr double kMargin = 4;

  Popover();
  ~Popover() override;

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
  void setContentViewController(std::shared_ptr<ViewController> controller) { content_ = std::move(controller); }
  PopoverBehavior behavior() const { return behavior_; }
  void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }
  PopoverAppearance appearance() const { return appearance_; }
  void setAppearance(PopoverAppearance appearance) { appearance_ = appearance; }
  // Runs each time the popover closes.
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  void showRelativeToRect(const foundation::Rect& positioningRect, const std::shared_ptr<View>& positioningView,
                          RectEdge preferredEdge);
  void close();
  bool isShown() const { return frameView_ != nullptr; }
  // The edge of the positioning rectangle the popover shows at (while shown).
  RectEdge shownEdge() const { return shownEdge_; }
  // The frame view while shown (in the window's content view).
  const std::shared_ptr<View>& frameView() const { return frameView_; }

 private:
  std::shared_ptr<ViewController> content_;
  PopoverBehavior behavior_ = PopoverBehavior::ApplicationDefined;
  PopoverAppearance appearance_ = PopoverAppearance::Minimal;
  std::function<void()> onClose_;
  std::shared_ptr<View> frameView_;
  std::shared_ptr<View> cover_;
  RectEdge shownEdge_ = RectEdge::MaxY;
};

}  // namespace appkit

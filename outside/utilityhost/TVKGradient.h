// The host library's gradient and the view that paints one behind its
// subviews, as the plug-ins' monitor views use them.
#pragma once

#include <memory>
#include <vector>

#include "appkit/color.h"
#include "appkit/gradient.h"
#include "appkit/view.h"

// Directions of a gradient: from the bottom edge up (the first colour at
// the bottom), or from the left edge to the right.
enum TVKGradientDirection : int { kTVKGradientDirectionVertical = 0, kTVKGradientDirectionHorizontal = 1 };

class TVKGradient {
 public:
  // Colours spread evenly from the first to the last.
  TVKGradient(std::vector<appkit::Color> colors, int direction);

  const std::vector<appkit::Color>& colors() const { return colors_; }
  int direction() const { return direction_; }
  void drawInRect(const foundation::Rect& rect) const;

 private:
  std::vector<appkit::Color> colors_;
  int direction_;
  appkit::Gradient gradient_;
};

class TVKGradientView : public appkit::View {
 public:
  explicit TVKGradientView(const foundation::Rect& frame = {});
  const std::shared_ptr<TVKGradient>& gradient() const { return gradient_; }
  void setGradient(std::shared_ptr<TVKGradient> gradient);

  void drawRect(const foundation::Rect& dirtyRect) override;
  bool isOpaque() const override { return gradient_ != nullptr; }

 private:
  std::shared_ptr<TVKGradient> gradient_;
};

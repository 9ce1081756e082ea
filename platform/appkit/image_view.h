// Image views: an image drawn in a view, scaled to fit.
#pragma once

#include <memory>

#include "appkit/view.h"

namespace appkit {

class Image;

enum class ImageScaling { ProportionallyDown = 0, AxesIndependently = 1, None = 2, ProportionallyUpOrDown = 3 };

// Contract.
// - The image is drawn centred, scaled as asked (proportionally down by
//   default), at half opacity while disabled.
class ImageView : public View {
 public:
  explicit ImageView(const foundation::Rect& frame = {});

  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling scaling);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Where the image goes in the bounds.
  foundation::Rect imageRect() const;

  void drawRect(const foundation::Rect& dirtyRect) override;
  foundation::Size intrinsicContentSize() const override;

 private:
  std::shared_ptr<Image> image_;
  ImageScaling scaling_ = ImageScaling::ProportionallyDown;
  bool enabled_ = true;
};

}  // namespace appkit

// The scanner hint of the main window: a device icon and one line of text
// asking the user to choose a scanner or to begin, in colours that follow
// the view's background.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "appkit/color.h"
#include "appkit/image_view.h"
#include "appkit/text_field.h"
#include "appkit/view.h"

class SCUserAssistingViewDelegate {
 public:
  virtual ~SCUserAssistingViewDelegate() = default;
  virtual bool isDeviceSelected() const = 0;
};

// Contract.
// - The background is dark when, as a calibrated white, it is below 0.5;
//   the foreground is then white, else black.
// - deviceIcon: "Device_Icon" with a selected device, "Device_Icon_Search"
//   without, in its "White" variant on a dark background and "Black"
//   otherwise (the image "<icon>_<colour>" of the main bundle, looked up once
//   per process). descriptionText: the localized "BEGIN_BANNER_MESSAGE" with
//   a device, "Open the Scanner pop-up menu to find and select your
//   scanner." without.
// - Observable keys "backgroundColor", "delegate", and the derived
//   "foregroundColor" (from "backgroundColor"), "deviceIcon" (from
//   "backgroundColor" and "delegate.deviceSelected") and "descriptionText"
//   (from "delegate.deviceSelected"); the delegate is not retained. The
//   layout's icon and text follow them (refresh).
// - drawRect fills the area with the background; a different background
//   redisplays.
class SCUserAssistingView : public appkit::View {
 public:
  explicit SCUserAssistingView(const foundation::Rect& frame = {});
  ~SCUserAssistingView() override;

  const appkit::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const appkit::Color& color);
  std::shared_ptr<SCUserAssistingViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCUserAssistingViewDelegate>& delegate);

  bool isDark() const;
  appkit::Color foregroundColor() const;
  std::string deviceIconName() const;
  std::shared_ptr<appkit::Image> deviceIcon() const;
  std::string descriptionText() const;

  // The icon and text the layout shows, and placing them afresh.
  std::shared_ptr<appkit::ImageView> iconView;
  std::shared_ptr<appkit::TextField> textField;
  void refresh();

  void drawRect(const foundation::Rect& dirtyRect) override;
  void layout() override;
  const foundation::KeyValueClass& keyValueClass() const override;

  // The icon table: icon name → colour word → image.
  static const std::map<std::string, std::map<std::string, std::shared_ptr<appkit::Image>>>& iconTable();

 private:
  appkit::Color backgroundColor_ = appkit::Color::clearColor();
  std::weak_ptr<SCUserAssistingViewDelegate> delegate_;
  std::vector<foundation::KeyValueObservation> observations_;
};

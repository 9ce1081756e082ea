// Quillon's two monitor views, built in code by name ("MonitorView" with the
// device and supplies rows, "PlotwellMonitorView" with the name and model
// rows), their outlets (not owned) and what the three monitor classes do
// alike with them: texts from Quillon's string table, the gradient, caption
// sizes and field places, folding two rows into one, the device picture and
// the host window's title.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/image.h"
#include "appkit/image_view.h"
#include "utilityhost/TVKDeviceWindowController.h"
#include "utilityhost/TVKGradient.h"
#include "utilityhost/TVKMonitor.h"
#include "utilityhost/TVKShadowLabel.h"

inline constexpr const char* kMonitorViewLayout = "MonitorView";
inline constexpr const char* kPlotwellMonitorViewLayout = "PlotwellMonitorView";

struct TVKMonitorViewOutlets {
  std::weak_ptr<TVKGradientView> contentView;
  std::weak_ptr<appkit::ImageView> deviceImageView;
  std::weak_ptr<TVKShadowLabel> deviceStateCaption;
  std::weak_ptr<TVKShadowLabel> suppliesStateCaption;
  std::weak_ptr<TVKShadowLabel> deviceStateField;
  std::weak_ptr<TVKShadowLabel> suppliesStateField;
};

struct TVKPlotwellMonitorViewOutlets {
  std::weak_ptr<TVKGradientView> contentView;
  std::weak_ptr<appkit::ImageView> deviceImageView;
  std::weak_ptr<TVKShadowLabel> nameCaption;
  std::weak_ptr<TVKShadowLabel> name;
  std::weak_ptr<TVKShadowLabel> modelCaption;
  std::weak_ptr<TVKShadowLabel> model;
};

// The owners of the views: the layouts fill their outlets.
class TVKMonitorViewOwner {
 public:
  virtual ~TVKMonitorViewOwner() = default;
  virtual TVKMonitorViewOutlets& monitorViewOutlets() = 0;
};
class TVKPlotwellMonitorViewOwner {
 public:
  virtual ~TVKPlotwellMonitorViewOwner() = default;
  virtual TVKPlotwellMonitorViewOutlets& plotwellMonitorViewOutlets() = 0;
};
// The target of the device picture's request.
class TVKDeviceIconReceiver {
 public:
  virtual ~TVKDeviceIconReceiver() = default;
  virtual void retrieveIconDidFinish(const std::shared_ptr<appkit::Image>& resultIcon) = 0;
};

// The text for a key of Quillon's "Localizable" table.
std::string QuillonLocalizedString(const std::string& key);

// The monitors' background: calibrated white 0.25 to 0.4, opaque, direction 0.
void QuillonApplyGradient(TVKGradientView& contentView);
// A caption's text, also its accessibility value.
void QuillonSetCaption(TVKShadowLabel& caption, const std::string& text);
// Sizes both captions to fit, then gives the narrower the wider one's width
// (heights stay).
void QuillonSizeCaptionsAlike(TVKShadowLabel& first, TVKShadowLabel& second);
// The field at x = caption x + caption width + 8, as wide as the content
// view leaves less `rightMargin`; y and height stay.
void QuillonPlaceField(appkit::View& field, const appkit::View& caption, const appkit::View& contentView,
                       double rightMargin);
// Folds the name and model rows into one: the model row leaves the view, the
// name caption takes the model caption's text (sized to fit again), and the
// name row serves as the model row from then on (the name outlets empty);
// the field starts 8 points after the caption, its right edge kept.
void QuillonFoldRows(TVKPlotwellMonitorViewOutlets& outlets);
// The model's picture, else the generic one while the model's is asked for
// (the answer goes to the receiver).
void QuillonShowDevicePicture(appkit::ImageView& imageView, const std::optional<std::string>& modelName,
                              const std::shared_ptr<foundation::Object>& receiver);
// The controller of the host window that shows the monitor's view.
std::shared_ptr<TVKDeviceWindowController> QuillonHostWindowController(TVKMonitor& monitor);
// The name of the device of that window, when it has one.
std::optional<std::string> QuillonWindowDeviceName(TVKMonitor& monitor);
// Posts the notification with the host window's controller as object
// (none while the view is in no window).
void QuillonPostForHostWindow(TVKMonitor& monitor, const char* name, const foundation::PropertyDictionary& userInfo = {});
// "<host application name> - <device name>" on the host window.
void QuillonSetHostWindowTitle(TVKMonitor& monitor, const std::string& deviceName);

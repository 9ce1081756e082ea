// The side bar's info pane: the current page's colour mode, resolution,
// pixel dimensions and estimated uncompressed size, with the display
// strings of those values and the labels that show them.
#pragma once

#include <memory>
#include <string>

#include "appkit/view_controller.h"
#include "foundation/key_value.h"

namespace appkit {
class TextField;
}
class SCImageProperties;

// Contract.
// - The strings are observable and follow "imageProperties" (and the keys of
//   the properties they are built from); without properties they are empty.
// - The pane's view (the layout "SideBarInfo") holds a title and a value
//   label per row, refreshed whenever a string changes.
// - Main thread only.
class SCSideBarInfoController : public appkit::ViewController, public foundation::KeyValueObserver {
 public:
  static std::shared_ptr<SCSideBarInfoController> create();
  ~SCSideBarInfoController() override;

  const std::shared_ptr<SCImageProperties>& imageProperties() const { return imageProperties_; }
  void setImageProperties(std::shared_ptr<SCImageProperties> properties);

  // "%.2f MB" of the estimated size (at least 0.01), in GB above 1024 MB.
  std::string estimatedFileSizeString() const;
  // "%u x %u" of the pixel size, each side rounded up.
  std::string imageSizeString() const;
  // "%u PPI".
  std::string resolutionString() const;
  std::string modeString() const;
  std::string modeTitle() const;
  std::string resolutionTitle() const;
  std::string dimenstionsTitle() const;
  std::string sizeTitle() const;
  std::string uncompressedTitle() const;

  // The value labels (mode, resolution, dimensions, size), once loaded.
  std::shared_ptr<appkit::TextField> valueLabel(const std::string& key) const;

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  const foundation::KeyValueClass& keyValueClass() const override;

  static constexpr double kPaneWidth = 240;

 protected:
  void loadView() override;

 private:
  SCSideBarInfoController() : appkit::ViewController("SideBarInfo") {}
  void refreshLabels();

  std::shared_ptr<SCImageProperties> imageProperties_;
  std::vector<std::pair<std::string, std::weak_ptr<appkit::TextField>>> valueLabels_;
};

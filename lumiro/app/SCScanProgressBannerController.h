// The banner that stands in the main window's banner area while a scan job
// runs: the scanner's picture, a status line, the progress bar and the Stop
// button.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/image.h"
#include "appkit/view_controller.h"
#include "foundation/key_value.h"
#include "imagecapture/scanner_device.h"

namespace appkit {
class Button;
class ImageView;
class TextField;
}  // namespace appkit
class SCProgressIndicator;
class SCScanProgressBannerController;

class SCScanProgressBannerControllerDelegate {
 public:
  virtual ~SCScanProgressBannerControllerDelegate() = default;
  virtual void scanProgressWindowControllerDidCancelScan(SCScanProgressBannerController& banner) { (void)banner; }
};

// Contract: main thread only; create with create(). The delegate is not
// retained. Stop stays disabled from startAnimation until the bar first
// turns determinate (the scanner's first progress report), and again once
// it was pressed. The bar follows "scanProgressPercentDone" of the
// scanner's selected functional unit.
// Observable: "scanProgressTitle", "enableCancelButton", "cancelButtonClicked",
// "bannerImage", "scannerDevice".
class SCScanProgressBannerController : public appkit::ViewController {
 public:
  static std::shared_ptr<SCScanProgressBannerController> create();
  ~SCScanProgressBannerController() override;

  void setDelegate(SCScanProgressBannerControllerDelegate* delegate) { delegate_ = delegate; }
  SCScanProgressBannerControllerDelegate* delegate() const { return delegate_; }

  void startAnimation();
  void startProgressAnimation();
  void stopAnimation();
  // The Stop button.
  void cancelScan();
  void updateStatusTextForAnalyzing();
  void updateStatusTextForCanceling();

  const std::string& scanProgressTitle() const { return scanProgressTitle_; }
  void setScanProgressTitle(std::string title);
  bool isEnableCancelButton() const { return enableCancelButton_; }
  void setEnableCancelButton(bool enable);
  bool isCancelButtonClicked() const { return cancelButtonClicked_; }
  void setCancelButtonClicked(bool clicked);
  const std::shared_ptr<appkit::Image>& bannerImage() const { return bannerImage_; }
  void setBannerImage(std::shared_ptr<appkit::Image> image);
  const std::shared_ptr<imagecapture::ScannerDevice>& scannerDevice() const { return scannerDevice_; }
  void setScannerDevice(std::shared_ptr<imagecapture::ScannerDevice> device);
  static std::string cancelButtonTitle();

  // Outlets, filled by the "ScanProgressBanner" layout.
  std::shared_ptr<SCProgressIndicator> scanProgressIndicator() const { return indicator_; }
  std::shared_ptr<appkit::Button> cancelButton() const { return cancelButton_; }
  std::shared_ptr<appkit::TextField> titleField() const { return titleField_; }
  std::shared_ptr<appkit::ImageView> imageView() const { return imageView_; }

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

  static void registerLayout();

 protected:
  void awakeFromNib() override;

 private:
  SCScanProgressBannerController();
  void indeterminateDidChange();
  void followProgress();

  SCScanProgressBannerControllerDelegate* delegate_ = nullptr;
  std::string scanProgressTitle_;
  bool enableCancelButton_ = false;
  bool cancelButtonClicked_ = false;
  std::shared_ptr<appkit::Image> bannerImage_;
  std::shared_ptr<imagecapture::ScannerDevice> scannerDevice_;
  std::vector<foundation::KeyValueObservation> observations_;
  std::vector<foundation::KeyValueObservation> progressObservations_;

  std::shared_ptr<SCProgressIndicator> indicator_;
  std::shared_ptr<appkit::Button> cancelButton_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<appkit::ImageView> imageView_;
  friend struct SCScanProgressBannerLayout;
};

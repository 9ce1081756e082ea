// The scanner variant of the universal monitor: no polling monitor and no
// status lines, one row with the device's name (else its model name) beside
// its picture, and that name in the window title.
#pragma once

#include "plugins/utility/Quillon/TVKUniversalMonitorImp.h"

class TVKPlenarMonitorImp : public TVKUniversalMonitorImp, public TVKPlotwellMonitorViewOwner {
 public:
  TVKPlenarMonitorImp();

  void start() override;
  std::shared_ptr<TVKMonitorProtocol> newMonitorImplementor() override { return nullptr; }
  // The window device's name, else the connection's model name: in the
  // model field and the window title.
  void updateName();

  TVKPlotwellMonitorViewOutlets& plotwellMonitorViewOutlets() override { return outlets_; }

 protected:
  void viewDidLoad() override;
  std::shared_ptr<appkit::ImageView> devicePictureView() const override { return outlets_.deviceImageView.lock(); }

 private:
  TVKPlotwellMonitorViewOutlets outlets_;
};

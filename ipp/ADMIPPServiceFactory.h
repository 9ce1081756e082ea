// The factory of printer objects, and the registration of the printer maker
// with Core's provider registry when the IPP library is loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMDiscoveringFactory.h"
#include "ipp/ADMIPPInterfaces.h"

// The public face: create() answers the working factory. The face's own
// operations do nothing; it names no channels, so its discovery does nothing
// and answers none.
class ADMIPPServiceFactory : public ADMDiscoveringFactory {
 public:
  static std::shared_ptr<ADMIPPServiceFactory> create();
  virtual std::shared_ptr<IDMIPPPrinter> IPPPrinterWithServiceInfo(const std::shared_ptr<ADMServiceInfo>&) {
    return nullptr;
  }
  // The printer as Core's registry hands it out: a mock plug-in's
  // implementation when one serves the URI's scheme, else a printer object.
  virtual std::shared_ptr<foundation::Object> IPPPrinterObjectWithServiceInfo(const std::shared_ptr<ADMServiceInfo>&) {
    return nullptr;
  }
  // Whether the printer maker was registered with Core in this process.
  static bool isRegistered();
};

// Discovers the services that offer the "IPP" channel.
class ADMIPPServiceFactoryImp final : public ADMIPPServiceFactory {
 public:
  std::optional<std::vector<std::string>> channelNamesToDiscover() override {
    return std::vector<std::string>{kDMIPPChannelName};
  }
  std::shared_ptr<IDMIPPPrinter> IPPPrinterWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  std::shared_ptr<foundation::Object> IPPPrinterObjectWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
};

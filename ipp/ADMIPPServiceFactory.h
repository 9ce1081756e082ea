// The factory of printer objects, and the registration of the printer maker
// with Core's provider registry when the IPP library is loaded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMBaseFactory.h"
#include "ipp/ADMIPPInterfaces.h"

// The public face: create() answers the working factory; the face's own
// operations do nothing.
class ADMIPPServiceFactory {
 public:
  virtual ~ADMIPPServiceFactory() = default;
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

class ADMIPPServiceFactoryImp final : public ADMBaseFactory, public ADMIPPServiceFactory {
 public:
  // "IPP".
  std::optional<std::vector<std::string>> channelNamesToDiscover() { return std::vector<std::string>{"IPP"}; }
  std::shared_ptr<IDMIPPPrinter> IPPPrinterWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  std::shared_ptr<foundation::Object> IPPPrinterObjectWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
};

// The base of schedulable operations that callers build on a printer object:
// the operation's scheduling, parameters and credentials reach its printer.
#pragma once

#include <memory>

#include "core/device/ADMFunctionalService.h"
#include "ipp/ADMIPPInterfaces.h"

class ADMIPPSchedulableOperation : public ADMSchedulableOperation {
 public:
  // Core's initialisation, then a printer for the service from a new
  // factory; false when there is none.
  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  // Core's initialisation with the printer's service, then that printer.
  bool initWithProvider(std::shared_ptr<IDMIPPPrinter> provider);

  const std::shared_ptr<IDMIPPPrinter>& provider() const { return provider_; }

  // Stored as Core does; its credentials are copied into the printer's own
  // context.
  void setAuthenticationContext(std::shared_ptr<IDMAuthenticationContext> context);
  void setParameters(std::optional<foundation::Dictionary> parameters);
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;

 private:
  std::shared_ptr<IDMIPPPrinter> provider_;
};

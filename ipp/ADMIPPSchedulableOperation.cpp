// Schedulable operations on a printer object.
#include "ipp/ADMIPPSchedulableOperation.h"

#include "ipp/ADMIPPServiceFactory.h"

// Ties a schedulable operation to one printer object, provider_. Either initialiser runs Core's
// part first and sets provider_ last; the later calls are then handed on to that printer. While
// provider_ is null they do nothing at the printer, so credentials, parameters and run loops given
// before initialisation do not reach it afterwards.
bool ADMIPPSchedulableOperation::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!ADMSchedulableOperation::initWithServiceInfo(serviceInfo)) return false;
  provider_ = ADMIPPServiceFactory::create()->IPPPrinterWithServiceInfo(serviceInfo);
  return provider_ != nullptr;
}

bool ADMIPPSchedulableOperation::initWithProvider(std::shared_ptr<IDMIPPPrinter> provider) {
  if (!provider || !ADMSchedulableOperation::initWithServiceInfo(provider->serviceInfo())) return false;
  provider_ = std::move(provider);
  return true;
}

void ADMIPPSchedulableOperation::setAuthenticationContext(std::shared_ptr<IDMAuthenticationContext> context) {
  ADMSchedulableOperation::setAuthenticationContext(context);
  if (!context || !provider_) return;
  auto own = provider_->authenticationContext();
  if (!own) return;
  // Adds the infos that context holds now; this loop removes none that the printer's own context
  // already has.
  for (const auto& info : context->allAuthenticationInfos()) own->addAuthenticationInfo(info);
}

void ADMIPPSchedulableOperation::setParameters(std::optional<foundation::Dictionary> parameters) {
  ADMSchedulableOperation::setParameters(parameters);
  if (provider_) provider_->setParameters(parameters);
}

void ADMIPPSchedulableOperation::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                   const std::string& mode) {
  if (provider_) provider_->scheduleInRunLoop(runLoop, mode);
}

void ADMIPPSchedulableOperation::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                   const std::string& mode) {
  if (provider_) provider_->removeFromRunLoop(runLoop, mode);
}

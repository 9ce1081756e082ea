// The device-ID provider: reads a printer's IEEE 1284 device ID (the IPP
// attribute "printer-device-id") through a printer object, synchronously or
// for its delegate, for services reached by IPP.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMFunctionalService.h"
#include "ipp/ADMIPPInterfaces.h"

inline constexpr const char* kDMDeviceIDErrorDomain = "com.qx.dmf.DeviceID.ErrorDomain";
inline constexpr int kDMDeviceIDErrorReadFailed = -2002;
inline constexpr int kDMDeviceIDErrorUnsupported = -1003;
inline constexpr const char* kDMDeviceIDAttribute = "printer-device-id";
// The run-loop mode the synchronous read runs the caller's run loop in.
inline constexpr const char* kDMDeviceIDSyncMode = "com_qx_dmf_SyncMode";

class ADMDeviceIDAccess;

// Both operations are optional (empty here).
class ADMDeviceIDAccessDelegate {
 public:
  virtual ~ADMDeviceIDAccessDelegate() = default;
  virtual void deviceIDProviderWillSendRequestWithUserInfo(ADMDeviceIDAccess& provider, const std::any& userInfo) {
    (void)provider, (void)userInfo;
  }
  virtual void deviceIDProviderDidReceiveDeviceID(ADMDeviceIDAccess& provider, const std::optional<std::string>& deviceID,
                                                  const std::any& userInfo) {
    (void)provider, (void)deviceID, (void)userInfo;
  }
};

class ADMDeviceIDAccess : public virtual IDMServiceInterface {
 public:
  static const DMObjCProtocol* protocol();
  virtual std::optional<std::string> deviceID() = 0;
  virtual std::optional<std::string> deviceIDWithCounter(std::int32_t counter, double timeout) = 0;
  virtual std::optional<std::string> deviceIDWithCounter(std::int32_t counter, const std::shared_ptr<void>& dataChannel,
                                                         double timeout) = 0;
  virtual void scheduleRequestWithUserInfo(std::any userInfo) = 0;
  virtual void scheduleRequestWithCounter(std::int32_t counter, double timeout, std::any userInfo) = 0;
  virtual void addObserver(const void* observer, const std::string& selector) = 0;
  virtual void removeObserver(const void* observer) = 0;
  virtual void setErrorObserver(const void* observer, const std::string& selector) = 0;
  virtual std::shared_ptr<ADMDeviceIDAccessDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<ADMDeviceIDAccessDelegate> delegate) = 0;
};

// Contract.
// - Made only for a service with a URI that is reached by IPP: an "ippusb"
//   URI, the service name "IPP", or a USB service whose Bonjour service type
//   begins with "_ipp".
// - A failed read leaves {"DMErrorObject": -2002 of kDMDeviceIDErrorDomain,
//   the printer's error underneath} in lastError(); the observer operations
//   leave -1003 there and do nothing else.
// - The synchronous read runs the calling thread's run loop in
//   kDMDeviceIDSyncMode, one second at a time, until the read ends (its
//   request's timeout ends a silent printer's read).
// - While scheduled on a run loop the provider holds itself: each
//   scheduleInRunLoop takes a hold, each removeFromRunLoop drops one.
class ADMIPPDeviceIDProvider final : public ADMServiceInterfaceImp, public ADMDeviceIDAccess {
 public:
  // The class as the registry knows it, for "ADMDeviceIDAccess-Provider".
  static const DMClassRef& providerClass();

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  // The kept printer object, made on first read.
  std::shared_ptr<IDMIPPPrinter> printer();

  bool isAvailable() const override;
  std::optional<foundation::PropertyDictionary> lastError() const override { return ADMServiceInterfaceImp::lastError(); }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return ADMServiceInterfaceImp::serviceInfo(); }
  std::optional<foundation::Dictionary> parameters() const override { return ADMServiceInterfaceImp::parameters(); }
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override {
    ADMServiceInterfaceImp::setParameters(parameters);
  }
  std::shared_ptr<IDMAuthenticationContext> authenticationContext() const override { return nullptr; }
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;

  std::optional<std::string> deviceID() override { return deviceIDWithCounter(0, nullptr, 0); }
  std::optional<std::string> deviceIDWithCounter(std::int32_t counter, double timeout) override {
    return deviceIDWithCounter(counter, nullptr, timeout);
  }
  std::optional<std::string> deviceIDWithCounter(std::int32_t counter, const std::shared_ptr<void>& dataChannel,
                                                 double timeout) override;
  void scheduleRequestWithUserInfo(std::any userInfo) override { scheduleRequestWithCounter(0, 0, std::move(userInfo)); }
  void scheduleRequestWithCounter(std::int32_t counter, double timeout, std::any userInfo) override;
  void addObserver(const void* observer, const std::string& selector) override;
  void removeObserver(const void* observer) override;
  void setErrorObserver(const void* observer, const std::string& selector) override;
  std::shared_ptr<ADMDeviceIDAccessDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ADMDeviceIDAccessDelegate> delegate) override { delegate_ = std::move(delegate); }

 private:
  foundation::Dictionary readParameters(double timeout) const;
  void setReadFailure(const std::optional<foundation::Error>& error);
  void setUnsupported();

  std::mutex printerLock_;
  std::shared_ptr<IDMIPPPrinter> printer_;
  std::weak_ptr<ADMDeviceIDAccessDelegate> delegate_;
  std::vector<std::shared_ptr<ADMIPPDeviceIDProvider>> scheduleHolds_;
};

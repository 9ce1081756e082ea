// Test mock plug-in: an I/O provider that conforms, a functional service made
// from a service description, and a provider that does not conform.
#include <string_view>

#include "core/runtime/ADMIOProvider.h"
#include "core/runtime/ADMInterface.h"
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

namespace {

class MockService final : public foundation::Object, public ADMInterface, public ADMInterfaceInitialization {
 public:
  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override {
    serviceInfo_ = serviceInfo;
    return true;
  }
  bool isAvailable() const override { return true; }
  std::optional<foundation::PropertyDictionary> lastError() const override { return std::nullopt; }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return serviceInfo_; }
  std::optional<foundation::Dictionary> parameters() const override { return parameters_; }
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override { parameters_ = parameters; }

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  std::optional<foundation::Dictionary> parameters_;
};

class MockIOProvider final : public foundation::Object, public ADMIOProvider {
 public:
  DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) override {
    return protocolName == "IQXTestService" ? DMClassFromString("QXTestMockService") : nullptr;
  }
};

class NonConformingProvider final : public foundation::Object {};

const foundation::ClassRegistration<MockService> kService{
    {.name = "QXTestMockService",
     .protocols = {"IQXTestService", "ADMInterface", "ADMInterfaceInitialization"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<MockService>()}}}};
// Made with a factory, but not from a service description.
const foundation::ClassRegistration<MockService> kPlainService{
    {.name = "QXTestPlainService", .protocols = {"IQXTestService", "ADMInterface"}}};
const foundation::ClassRegistration<MockIOProvider> kProvider{
    {.name = "QXTestMockIOProvider", .protocols = {"ADMIOProvider"}}};
const foundation::ClassRegistration<NonConformingProvider> kNonConforming{{.name = "QXTestNonConformingProvider"}};

}  // namespace

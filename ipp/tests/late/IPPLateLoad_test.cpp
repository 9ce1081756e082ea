// A program that does not link the IPP library: loaded after Core's first
// provider lookup, the library never registers its printer maker.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/device/ADMBaseFactory.h"
#include "core/device/DMServiceKeys.h"

TEST(IPPLateLoad, ALibraryLoadedAfterTheFirstLookupRegistersNothing) {
  auto service = ADMServiceInfo::serviceInfoWithSpec(foundation::Dictionary{
      {kConnectionTypeProp, kIPPConnectionType},
      {kServiceNameProp, "IPP"},
      {kParamsProp, foundation::Dictionary{{kHostNameParam, "127.0.0.1"}, {kIPPortParam, 631}}}});
  ASSERT_TRUE(service);
  EXPECT_FALSE(DMObjCProtocolNamed("IDMIPPPrinter"));
  EXPECT_FALSE(ADMBaseFactory::serviceProviderForProtocol(nullptr, service));  // Core's first lookup
  void* library = dlopen(QX_IPP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_TRUE(library) << dlerror();
  const DMObjCProtocol* printer = DMObjCProtocolNamed("IDMIPPPrinter");
  ASSERT_TRUE(printer);
  EXPECT_FALSE(ADMBaseFactory::serviceProviderForProtocol(printer, service));
  EXPECT_TRUE(ADMBaseFactory::registeredServiceProviderMakers().empty());
}

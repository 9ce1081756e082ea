// The description of the host-assisted scan interface, and the scan
// factory's maker of it.
#include "devicemodel/IDMHostAssistedScanConfiguration.h"

#include "devicemodel/ADMCoreFactory.h"

namespace {

const DMObjCProtocol kHostAssistedScanProtocol{
    "IDMHostAssistedScanConfiguration", {}, {"retrieveScanToHostSettingsWithError:"}};
const DMProtocolRegistration kHostAssistedScanRegistration(&kHostAssistedScanProtocol);

}  // namespace

IDMHostAssistedScanConfiguration::~IDMHostAssistedScanConfiguration() = default;
const DMObjCProtocol* IDMHostAssistedScanConfiguration::protocol() { return &kHostAssistedScanProtocol; }

// Only devices whose plug-ins bring the interface have it.
std::shared_ptr<IDMHostAssistedScanConfiguration> ADMScanFactory::hostAssistedScanConfigurationWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  return std::dynamic_pointer_cast<IDMHostAssistedScanConfiguration>(
      implementerWithInterface(IDMHostAssistedScanConfiguration::protocol(), serviceInfo));
}

// The front: choosing the monitor class.
#include "plugins/utility/Quillon/TVKUniversalMonitor.h"

#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "plugins/utility/Quillon/TVKPlotwellMonitor.h"
#include "plugins/utility/Quillon/TVKUniversalMonitorImp.h"
#include "utilityhost/TVKLog.h"
#include "utilityhost/TVKModelFamily.h"
#include "utilityhost/TVKXMLConfigInfoProvider.h"

namespace {

// Chooses which monitor serves a connection. The registered initializer forwards to
// monitorWithPrinterConnection, so a caller asking for this class by name receives another class's
// monitor. The choice reads the configuration database in the plug-in's own bundle, then falls
// back on the model. This empty function gives an address inside the plug-in's binary, by which
// that bundle is found.
void anchor() {}

const foundation::ClassRegistration<TVKUniversalMonitor> kUniversalMonitorClass{
    {.name = "TVKUniversalMonitor",
     .superclass = "TVKMonitor",
     .initializers = {{kTVKMonitorInitializer,
                       std::function<TVKMonitorInitializer>(
                           [](const std::shared_ptr<TVKPrinterConnection>& connection) -> std::shared_ptr<foundation::Object> {
                             return TVKUniversalMonitor::monitorWithPrinterConnection(connection);
                           })}}}};

// Builds a monitor through the same initializer the class registrations use; a failed initializer
// comes out as null.
template <class T>
std::shared_ptr<TVKMonitor> made(const std::shared_ptr<TVKPrinterConnection>& connection) {
  return std::dynamic_pointer_cast<TVKMonitor>(TVKMonitor::initializerFor<T>()(connection));
}

}  // namespace

std::shared_ptr<TVKMonitor> TVKUniversalMonitor::monitorWithPrinterConnection(
    const std::shared_ptr<TVKPrinterConnection>& connection) {
  if (!connection) return nullptr;
  auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&anchor));
  const std::string path = bundle ? bundle->pathForResource("QXPU_Universal", "cdb", "Config") : std::string();
  const std::optional<std::string> model = connection->modelName();
  // Without a database path there is no configuration, and the model alone decides below.
  auto config = path.empty() ? nullptr
                             : TVKXMLConfigInfoProvider::configForDataBasePath(path, model, connection->connectionType(),
                                                                               nullptr);
  auto named = config ? config->infoNamed("MonitorClassName") : nullptr;
  if (named && named->stringValue()) {
    // The front itself would choose again, without end.
    if (*named->stringValue() == "TVKUniversalMonitor") {
      TVKLog(4, "The monitor configuration names the front TVKUniversalMonitor as its monitor class.");
      return nullptr;
    }
    // A name that yields no monitor ends here with none; the model is not tried afterwards.
    return TVKMonitor::newMonitorWithClassName(*named->stringValue(), connection);
  }
  // An absent model never equals "reflash", since an empty optional differs from every string.
  if (model == std::string("reflash") || isPlotwellFamily(model)) return made<TVKPlotwellMonitor>(connection);
  return made<TVKUniversalMonitorImp>(connection);
}

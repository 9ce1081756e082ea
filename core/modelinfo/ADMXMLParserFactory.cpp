// Parsers by class name from Core's XML parser plug-ins.
#include "core/modelinfo/ADMXMLParserFactory.h"

#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMPlugInManager.h"

namespace {

// Known by name, so the plug-in manager finds the bundle that holds it, and
// the XML parser plug-ins in that bundle's plug-ins folder.
const DMCoreClassRegistration kFactoryClass{"ADMXMLParserFactory", "NSObject", typeid(ADMXMLParserFactory)};

}  // namespace

ADMXMLParserFactory& ADMXMLParserFactory::defaultFactory() {
  static ADMXMLParserFactory* factory = new ADMXMLParserFactory();  // lives for the process
  return *factory;
}

std::shared_ptr<ADMXMLParser> ADMXMLParserFactory::defaultParser() const { return NSXMLParser(); }

std::shared_ptr<ADMXMLParser> ADMXMLParserFactory::NSXMLParser() const { return parserNamed(kDMNSXMLParserClassName); }

std::shared_ptr<ADMXMLParser> ADMXMLParserFactory::libXMLParser() const {
  return parserNamed(kDMLibXMLParserClassName);
}

std::shared_ptr<ADMXMLParser> ADMXMLParserFactory::parserNamed(std::string_view className) const {
  foundation::Dictionary matching{{kDMPlugInClasses, std::string(className)}};
  if (ADMPlugInManager::sharedManager()->loadPlugInForClass(kFactoryClass.description(), matching))
    if (auto parser = DMNewInstanceOf<ADMXMLParser>(DMClassFromString(className))) return parser;
  if (DMIsLoggingEnabled()) DMFLog("debug2", "XMLParser: not found plug-in with '%@' implementation.", className);
  return nullptr;
}

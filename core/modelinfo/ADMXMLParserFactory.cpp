// Parsers by class name from Core's XML parser plug-ins.
#include "core/modelinfo/ADMXMLParserFactory.h"

#include "core/runtime/ADMLogger.h"
#include "foundation/class_registry.h"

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
  if (auto cls = foundation::ClassRegistry::classNamed(className))
    if (auto parser = std::dynamic_pointer_cast<ADMXMLParser>(cls->make())) return parser;
  if (DMIsLoggingEnabled()) DMFLog("debug2", "XMLParser: not found plug-in with '%@' implementation.", className);
  return nullptr;
}

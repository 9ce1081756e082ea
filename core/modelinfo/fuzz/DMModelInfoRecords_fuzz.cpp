// Feeds one input to the model-information record readers: format detection,
// both XML parsers and the trees they build (values, identities, lookups,
// copies), and the property-list record handler.
#include <cstddef>
#include <cstdint>

#include "core/modelinfo/ADMModelInfoHandler.h"
#include "core/modelinfo/ADMXMLParserFactory.h"

namespace {

// Runs one byte buffer through format detection, then through the XML parsers that the factory can
// supply, then through the property-list handler. Results are thrown away, because the aim is to
// execute the readers and not to check their answers. A recursive walk reads the accessors of each
// element it reaches and looks every child up by name and attributes before descending, and a
// parsed root is walked before it is copied and described.
void exercise(const std::shared_ptr<ADMXMLElementImp>& element, int depth) {
  (void)element->value();
  (void)element->stringValue();
  (void)element->numberValue();
  (void)element->dataValue();
  (void)element->dateValue();
  (void)element->elementIdentifier();
  (void)element->identifier();
  (void)element->isArray();
  (void)element->isMatrix();
  // The accessors above have already run, so an element at depth 65 is still read, but its
  // children are not. This bounds the recursion on deeply nested input.
  if (depth > 64) return;
  for (const auto& child : element->allInfos()) {
    auto typed = std::static_pointer_cast<ADMXMLElementImp>(child);
    (void)element->elementNamed(typed->name().value_or(""), typed->attributes());
    exercise(typed, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  foundation::Data bytes(data, data + size);
  (void)ADMModelInfoHandlerFactory::infoFormatForData(&bytes);
  for (const char* name : {kDMNSXMLParserClassName, kDMLibXMLParserClassName}) {
    auto parser = ADMXMLParserFactory::defaultFactory().parserNamed(name);
    if (!parser) continue;
    std::string error;
    if (auto root = parser->parseData(bytes, &error)) {
      exercise(root, 0);
      auto copy = root->copyElement();
      (void)copy->isACopyOf(root.get());
      (void)root->description();
    }
  }
  std::string table = "fuzz";
  auto handler = ADMPlistModelInfoHandler::initWithData(&bytes, &table);
  if (auto info = handler->info()) {
    (void)info->value();
    (void)info->dataValue();
    for (const auto& child : info->allInfos()) (void)child->infoForPath("a/b");
  }
  return 0;
}

// Feeds one input to every parser of outside text in core/runtime: base64 and
// hexadecimal text, dates, media names, tokens, PPD lines, data-store paths
// XML documents, locale names, colour names and the distributed lock's
// segment record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/runtime/ADMCoreUtilities.h"
#include "core/runtime/ADMDistributedLock.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "core/runtime/DMXMLExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)com_qx_dmf_dataDecodedWithBase64(text);
  (void)com_qx_dmf_stringFromHexadecimalRepresentation(text);
  (void)com_qx_dmf_RGBFromHexadecimalRepresentation(text);
  (void)com_qx_dmf_fetchDate(text);
  (void)com_qx_dmf_fetchDateIgnoringTimeZone(text);
  (void)com_qx_dmf_dateUsingAlternateFormatsWithTimeZone(text);
  float w, l;
  std::string units;
  (void)com_qx_dmf_scanMediaWidth(text, &w, &l, &units);
  (void)com_qx_dmf_dictionaryFromTokens(text);
  (void)com_qx_dmf_valueForPPDAttribute(text, "ModelName");
  (void)com_qx_dmf_dataStoreKeyList(text);
  (void)com_qx_dmf_dataStoreDomainName(text);
  (void)com_qx_dmf_trimCharactersInSet(text, DMWhitespaceAndNewlineCharacterSet());
  (void)com_qx_dmf_isAlphanumericString(text);
  (void)com_qx_dmf_capitalizedString(text);
  (void)ADMCoreUtilities::localeIdentifierFromPOSIXName(std::string(text));
  (void)ADMCoreUtilities::canonicalColorName(std::string(text));
  if (auto record = ADMLockingData::lockingDataWithData(foundation::Data(data, data + size))) {
    (void)record->date();
    (void)record->context();
  }
  if (auto doc = com_qx_dmf_DocumentWithXMLString(text, nullptr)) {
    foundation::XMLElement root = *doc->rootElement();
    (void)root.stringValue();
    (void)com_qx_dmf_elementsForLocalName(root, "state");
  }
  return 0;
}

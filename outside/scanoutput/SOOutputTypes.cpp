// The table of output types.
#include "scanoutput/SOOutputTypes.h"

#include "scanoutput/SOConstants.h"

// Holds the type table and looks rows up by key or by menu title. The table is built on the first
// call and lives as long as the program, so the row pointers the lookups return stay valid and are
// not to be freed.
const std::vector<SOOutputType>& SOOutputTypes() {
  static const std::vector<SOOutputType> types{
      {kDestImageTIFFType, "TIFF", false, nullptr, kTIFF_MultiPageKey, nullptr},
      {kDestImagePNGType, "PNG", false, nullptr, nullptr, nullptr},
      {kDestImageJPEGType, "JPEG", false, kJPEG_ImageQualityKey, nullptr, nullptr},
      {kDestImageJPEG2000Type, "JPEG 2000", false, kJPEG2000_ImageQualityKey, nullptr, nullptr},
      {kDestImagePDFType, "PDF", false, kPDF_ImageQualityKey, kPDF_MultiPageKey, nullptr},
      {kDestImagePDF_SearchType, "Searchable PDF", true, nullptr, kPDFSearch_MultiPageKey, kPDFSearch_OCRTextLanguageKey},
      {kDestImageRTFType, "Rich Text Format", true, nullptr, kRTF_MultiPageKey, kRTF_OCRTextLanguageKey},
      {kDestImageTXTType, "Plain Text", true, nullptr, kTXT_MultiPageKey, kTXT_OCRTextLangauge},
  };
  return types;
}

// Compares the characters, not the pointers, and the match is exact, case included. An unknown key
// gives nullptr, which callers must check.
const SOOutputType* SOOutputTypeForKey(const std::string& key) {
  for (const SOOutputType& type : SOOutputTypes())
    if (key == type.key) return &type;
  return nullptr;
}

const SOOutputType* SOOutputTypeForLocalizedName(const std::string& name) {
  for (const SOOutputType& type : SOOutputTypes())
    if (name == type.localizedName) return &type;
  return nullptr;
}

// The tables of output formats and recognition languages.
#include "scanoutput/detail/output_formats.h"

#include <algorithm>

#include "scanoutput/SOConstants.h"
#include "scanoutput/detail/ocr.h"

namespace scanoutput_detail {

// Names the output formats and recognition languages on offer, and narrows the languages to those
// whose Tesseract data is found at the time of the call, keeping the current choice listed either
// way.
const std::vector<FormatName> kFormats{
    {kDestImageJPEGType, "JPEG", false},         {kDestImageTIFFType, "TIFF", false},
    {kDestImagePNGType, "PNG", false},           {kDestImageJPEG2000Type, "JPEG 2000", false},
    {kDestImagePDFType, "PDF", false},           {kDestImagePDF_SearchType, "Searchable PDF", true},
    {kDestImageRTFType, "Rich Text (RTF)", true}, {kDestImageTXTType, "Plain Text", true},
};

// A key that tesseractLanguage cannot map counts as not installed, and is offered only while it is
// the current choice.
const std::vector<LanguageName> kLanguages{
    {"en", "English"}, {"de", "German"},     {"fr", "French"},  {"es", "Spanish"},  {"it", "Italian"},
    {"pt", "Portuguese"}, {"nl", "Dutch"},   {"sv", "Swedish"}, {"da", "Danish"},   {"fi", "Finnish"},
    {"nb", "Norwegian"}, {"pl", "Polish"},   {"cs", "Czech"},   {"ru", "Russian"},  {"tr", "Turkish"},
    {"el", "Greek"},   {"hu", "Hungarian"},  {"ja", "Japanese"}, {"ko", "Korean"},
    {"zh-hans", "Chinese (Simplified)"},     {"zh-hant", "Chinese (Traditional)"},
};

std::string titleOfFormat(const std::string& format) {
  for (const FormatName& f : kFormats)
    if (format == f.format) return f.title;
  return format;
}

OfferedLanguages offeredLanguages(const std::string& current) {
  OfferedLanguages out;
  for (const LanguageName& l : kLanguages) {
    auto code = tesseractLanguage(l.key);
    bool installed = code && hasLanguageData(*code);
    // The current choice stays listed without its data, so that an earlier selection still has an
    // entry.
    if (!installed && current != l.key) continue;
    out.keys.push_back(l.key);
    out.titles.push_back(l.title);
  }
  // Keys are compared as written: with current "english", "en" may be listed already, yet
  // "english" is added too, as its own title.
  if (!current.empty() && std::find(out.keys.begin(), out.keys.end(), current) == out.keys.end()) {
    // A language of our own list under another key, or one we have no name for.
    out.keys.push_back(current);
    out.titles.push_back(current);
  }
  return out;
}

}  // namespace scanoutput_detail

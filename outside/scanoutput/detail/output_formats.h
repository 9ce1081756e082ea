// The output formats and recognition languages the framework's views offer,
// in menu order, with their titles; the save sheet's format view and the
// task editor's type views share them.
#pragma once

#include <string>
#include <vector>

namespace scanoutput_detail {

struct FormatName {
  const char* format;  // the value of kCurrentSelectedFileFormat
  const char* title;   // the menu title
  bool recognizes;     // offered only while text recognition is
};
extern const std::vector<FormatName> kFormats;

struct LanguageName {
  const char* key;
  const char* title;
};
extern const std::vector<LanguageName> kLanguages;

// The title of a format; the format itself for one without.
std::string titleOfFormat(const std::string& format);

// The recognition languages to offer: those whose data is installed, and the
// current one (also when it is not installed or has no name of ours), as
// keys; titles of the same index.
struct OfferedLanguages {
  std::vector<std::string> keys, titles;
};
OfferedLanguages offeredLanguages(const std::string& current);

}  // namespace scanoutput_detail

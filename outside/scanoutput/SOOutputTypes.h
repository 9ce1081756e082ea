// The output types the framework offers, in menu order, with the parameter
// keys of each type's options; the type views and their callers share it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SOOutputType {
  const char* key;            // the value of kCurrentSelectedFileFormat
  const char* localizedName;  // the menu title
  bool needsOCR;              // offered only while text recognition is enabled
  const char* qualityKey;     // nullptr: no quality slider
  const char* multiPageKey;   // nullptr: one file per page only
  const char* languageKey;    // nullptr: no recognition language
};

// TIFF, PNG, JPEG, JPEG 2000, PDF, searchable PDF, RTF, plain text; the
// index in this table is the tag of the type's menu item.
const std::vector<SOOutputType>& SOOutputTypes();
const SOOutputType* SOOutputTypeForKey(const std::string& key);
const SOOutputType* SOOutputTypeForLocalizedName(const std::string& name);

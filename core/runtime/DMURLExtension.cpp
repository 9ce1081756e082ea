// URL escaping and building, and the system-volume test of file URLs.
#include "core/runtime/DMFoundationExtensions.h"

#include "foundation/file_manager.h"
#include "foundation/percent_escape.h"

std::string com_qx_dmf_stringByEncodingToURLNotation(std::string_view string) {
  if (auto escaped = foundation::addPercentEscapes(string, ";/?:@&=+,")) return *escaped;
  if (auto plain = foundation::addPercentEscapes(string)) return *plain;
  return std::string(string);
}

std::optional<foundation::Url> com_qx_dmf_URLWithScheme(const std::optional<std::string>& scheme,
                                                        const std::optional<std::string>& host,
                                                        const std::optional<std::string>& path,
                                                        const foundation::Dictionary& parameters) {
  if (!scheme || !host || !path) return std::nullopt;
  std::string text = *scheme + "://" + com_qx_dmf_stringByEncodingToURLNotation(*host) + "/" +
                     com_qx_dmf_stringByEncodingToURLNotation(*path);
  std::string query;
  for (const auto& [key, value] : parameters) {
    query += "&" + com_qx_dmf_stringByEncodingToURLNotation(key) + "=" +
             com_qx_dmf_stringByEncodingToURLNotation(DMStringValue(value));
  }
  if (!query.empty()) text += "?" + query.substr(1);
  return foundation::Url::fromString(text);
}

bool com_qx_dmf_isFileAtSystemVolume(const foundation::Url& url) {
  return url.isFileURL() && foundation::FileManager::defaultManager().isOnRootVolume(url.path());
}

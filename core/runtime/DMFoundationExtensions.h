// Core's extensions of the value types: dates, arrays, dictionaries, data,
// strings (base64 and hexadecimal text, dates in the devices' formats, media
// names, tokens, PPD lines, data-store paths, URL escaping) and URLs. Each is a free function named
// after the extension's member, taking the extended value first. None keeps
// state; every one may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/date.h"
#include "foundation/url.h"
#include "foundation/value.h"

// MARK: - Dates (DMDateExtension)

// "yyyy-MM-dd'T'HH:mm:ssZZZZZ" in the time zone of that offset from GMT in
// seconds, or in the system time zone: "2015-01-02T03:04:05+01:00", or "...Z"
// for GMT.
std::string com_qx_dmf_dateDescriptionWithTimeZone(const foundation::Date& date,
                                                   std::optional<long> secondsFromGMT);

// MARK: - Arrays (DMArrayExtension, DMMutableArrayExtension)

// The value itself when it is an array, none for null, else a one-element array.
std::optional<foundation::Array> com_qx_dmf_ArrayWithObject(const foundation::Value& object);

// Inserts object before the first element for which sortFunction(element,
// object, context) answers 1 (descending), else at the end: equal objects keep
// their order of insertion.
template <class T, class F>
void com_qx_dmf_insertObject(std::vector<T>& array, T object, F sortFunction, void* context) {
  std::size_t i = 0;
  while (i < array.size() && sortFunction(array[i], object, context) != 1) ++i;
  array.insert(array.begin() + static_cast<std::ptrdiff_t>(i), std::move(object));
}

// MARK: - Dictionaries (DMDictionaryExtension)

// YES when the receiver matches every entry of the pattern: array values
// contain the pattern's value (or all its elements), dictionary values match
// recursively (a plain pattern value v of key k standing for {k: v}), other
// values are equal. An empty pattern matches anything.
bool com_qx_dmf_containsObjectsFromDictionary(const foundation::Dictionary& receiver,
                                              const foundation::Dictionary& pattern);

// One child of an alert node of the model information: its "name" property
// and its string value.
struct DMModelInfoAlertCriterion {
  std::string name;
  std::string stringValue;
};
// YES when, for each criterion, the receiver's value under its name has the
// same string value ignoring case. None (no alert) gives NO, as does a
// receiver with fewer entries than the alert has children.
bool com_qx_dmf_matchesModelInfoAlert(const foundation::Dictionary& receiver,
                                      const std::vector<DMModelInfoAlertCriterion>* alert);

// The text of a value as its stringValue reads: strings themselves, numbers in
// decimal ("1" and "0" for booleans), other values their description.
std::string DMStringValue(const foundation::Value& value);

// MARK: - Data (DMDataExtension)

// Base64 (RFC 4648, "=" padding) of the bytes, (n + 2) / 3 * 4 characters.
foundation::Data com_qx_dmf_base64Data(const foundation::Data& data);
std::string com_qx_dmf_base64String(const foundation::Data& data);
// Upper-case hexadecimal text, two digits per byte.
std::string com_qx_dmf_hexadecimalRepresentationString(const foundation::Data& data);
// The MD5 digest folded to 64 bits.
std::uint64_t com_qx_dmf_MD5Hash(const foundation::Data& data);
// YES when any byte is zero.
bool com_qx_dmf_hasNULLTermination(const foundation::Data& data);

// MARK: - Strings (DMStringExtension)

// Hexadecimal text of the UTF-8 bytes; "_" for the empty string.
std::string com_qx_dmf_treatKeyStringAsFileName(std::string_view string);
// The inverse: "" for "_"; none when the name is not hexadecimal UTF-8.
std::optional<std::string> com_qx_dmf_treatFileNameStringAsKey(std::string_view string);
// Base64 text (white space allowed anywhere) to bytes; none when malformed.
std::optional<foundation::Data> com_qx_dmf_dataDecodedWithBase64(std::string_view string);
// Pairs of hexadecimal digits (either case) to bytes; a trailing odd digit is
// ignored; none for any other character.
std::optional<foundation::Data> com_qx_dmf_dataFromHexadecimalRepresentation(std::string_view string);
std::string com_qx_dmf_hexadecimalRepresentationString(std::string_view string);
std::optional<std::string> com_qx_dmf_stringFromHexadecimalRepresentation(std::string_view string);
// "#RRGGBB" to red, green and blue in 0...1; none otherwise.
std::optional<std::array<float, 3>> com_qx_dmf_RGBFromHexadecimalRepresentation(std::string_view string);

// Old-style (strftime-like) parse with %Y %m %d %H %M %S %z and %%; the whole
// text must match. Without %z the time is local.
std::optional<foundation::Date> com_qx_dmf_dateUsingFormat(std::string_view string, std::string_view format);
// "%Y-%m-%dT%H:%M:%S.%z", else "%Y-%m-%dT%H:%M:%S" read as UTC wall-clock time.
std::optional<foundation::Date> com_qx_dmf_dateUsingAlternateFormatsWithTimeZone(std::string_view string);
// The string without a "Z..." or "+hh:mm"/"-hh:mm" suffix, read by fetchDate
// (so the wall-clock time is local).
std::optional<foundation::Date> com_qx_dmf_fetchDateIgnoringTimeZone(std::string_view string);
// The first of "yyyy-MM-dd'T'HH:mm:ss.SZZZZZ", "yyyy-MM-dd'T'HH:mm:ssZZZZZ",
// "yyyy-MM-dd'T'HH:mm:ss.S", "yyyy-MM-dd'T'HH:mm:ss", "HH:mm:ss", "HH:mm:ss.S"
// that reads the whole string; times without a zone are local, and times
// without a date fall on 1970-01-01.
std::optional<foundation::Date> com_qx_dmf_fetchDate(std::string_view string);

// A set of characters (Unicode scalar values).
using DMCharacterSet = std::function<bool(char32_t)>;
DMCharacterSet DMCharacterSetWithCharacters(std::string_view utf8Characters);
DMCharacterSet DMWhitespaceAndNewlineCharacterSet();
// The string without leading and trailing characters of the set.
std::string com_qx_dmf_trimCharactersInSet(std::string_view string, const DMCharacterSet& set);

std::uint64_t com_qx_dmf_MD5Hash(std::string_view string);
// These look for the separator only: any text with "." counts as IPv4, any
// text with ":" as IPv6.
bool com_qx_dmf_isIPv4Adress(std::string_view string);
bool com_qx_dmf_isIPv6Adress(std::string_view string);
bool com_qx_dmf_isIPv6LinkLocalAdress(std::string_view string);
// YES when every character is a letter or digit (YES for "").
bool com_qx_dmf_isAlphanumericString(std::string_view string);
// YES when some character is a letter of any script (NO for "").
bool DMStringContainsLetter(std::string_view string);
// Lower case of every letter, any script.
std::string DMLowercaseString(std::string_view string);
// Only the letters (of any script) of the string, in order.
std::string DMStringKeepingLetters(std::string_view string);
// Reads a self-describing media name class_name_WxHunits ("na_letter_8.5x11in").
bool com_qx_dmf_scanMediaWidth(std::string_view string, float* width, float* length, std::string* units);
// "a=1;b=2" to {a: "1", b: "2"}; none when no piece is a pair.
std::optional<foundation::Dictionary> com_qx_dmf_dictionaryFromTokens(std::string_view string);
// The first character upper-cased.
std::string com_qx_dmf_capitalizedString(std::string_view string);
// The value of "*attribute:" in one PPD line that includes its line end,
// without the quotes around it.
std::optional<std::string> com_qx_dmf_valueForPPDAttribute(std::string_view line, std::string_view attribute);

// MARK: - URLs (DMStringExtension, DMURLExtension)

// The text percent-escaped in UTF-8: every character a URL does not allow and
// each of ";/?:@&=+," (so a "/" in a path is escaped too); the plain escaping
// when that fails, else the text unchanged.
std::string com_qx_dmf_stringByEncodingToURLNotation(std::string_view string);
// "scheme://host/path" with host and path escaped as above, then, when there
// are parameters, "?" and the escaped "key=value" pairs joined by "&" in the
// dictionary's order (non-string values by their string value). None when the
// scheme, host or path is missing or the text is no valid URL.
std::optional<foundation::Url> com_qx_dmf_URLWithScheme(const std::optional<std::string>& scheme,
                                                        const std::optional<std::string>& host,
                                                        const std::optional<std::string>& path,
                                                        const foundation::Dictionary& parameters);
// YES for a file URL whose path exists on the root file system; NO for other
// URLs and when the volume cannot be examined.
bool com_qx_dmf_isFileAtSystemVolume(const foundation::Url& url);

// MARK: - Data-store paths (DMDataStoreStringExtension)
//
// domain[@name="net"]/item[@key="a"]/item[@key="b"]. Inside the quotes, \"
// stands for a double quote and \\ for a backslash; keys and names are escaped
// when written and unescaped when read, so no key can add or end a step.

std::optional<std::string> com_qx_dmf_dataStoreDomainName(std::string_view path);
std::optional<std::vector<std::string>> com_qx_dmf_dataStoreKeyList(std::string_view path);
std::string com_qx_dmf_stringByAppendingDataStorePathComponent(std::string_view path, std::string_view key);
std::string com_qx_dmf_stringByConvertingToDataStoreItemPath(std::string_view key);
std::string com_qx_dmf_stringByConvertingToDataStoreDomainName(std::string_view name);
// 1 to 100 characters.
bool com_qx_dmf_isValidDataStoreKey(std::string_view key);

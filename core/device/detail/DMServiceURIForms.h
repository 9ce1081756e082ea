// The texts of device URIs, written in one place for the generator (from a
// service) and the factory (from names and addresses), so both write every
// form alike.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// E(x): x percent-escaped, the URL delimiters included.
std::string DMURIEscaped(std::string_view text);

// "&key=value..." for each pair, values written as given.
std::string DMURIPairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// SCHEME://QXDMF/v=1 followed by the pairs.
std::string DMUniversalURI(std::string_view scheme, std::string_view pairs);

// usb://E(VENDOR)/E(MODEL)?serial=E(SERIAL)
std::string DMUSBURI(std::string_view vendor, std::string_view model, std::string_view serialNumber);
// &connectionType=USB&vendorName=E(VENDOR)&modelName=E(MODEL)&SerialNumber=E(SERIAL)
std::string DMUSBURIPairs(std::string_view vendor, std::string_view model, std::string_view serialNumber);

// dnssd://E(NAME).TYPEDOMAIN/?bidi
std::string DMBonjourURI(std::string_view name, std::string_view type, std::string_view domain);

// An IP address as a URI holds it: one with ":" (IPv6) has its first "%"
// (before a zone) written "%25".
std::string DMURIIPAddress(std::string_view address);
// socket://HOST/?bidi
std::string DMSocketURIWithHostName(std::string_view hostName);
// socket://ADDRESS/?bidi, an IPv6 address in brackets.
std::string DMSocketURIWithIPAddress(std::string_view address);

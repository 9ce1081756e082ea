// IPP URIs of a print server and their parts: the server's own resources,
// printers, classes and jobs, and the checks and readings of an IPP URL.
// Free functions beside foundation::Url.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/url.h"

inline constexpr const char* kIPPLocalhostName = "localhost";
inline constexpr const char* kIPPLocalhostWithPortName = "localhost:631";

// 631.
int defaultIPPPort();

// "ipp://<server>/<resource>", answered only when it parses and is an IPP
// URL; nothing for an empty server.
std::optional<foundation::Url> namedServerResourceURI(std::string_view server, std::string_view resource);

std::optional<foundation::Url> namedServerURI(std::string_view server);
std::optional<foundation::Url> namedServerAdminURI(std::string_view server);
std::optional<foundation::Url> namedServerAdminConfURI(std::string_view server);
std::optional<foundation::Url> namedServerAdminLogURI(std::string_view server);
std::optional<foundation::Url> namedServerClassesURI(std::string_view server);
// ".../classes/<name>"
std::optional<foundation::Url> namedServerNamedClassURI(std::string_view server, std::string_view className);
std::optional<foundation::Url> namedServerJobsURI(std::string_view server);
// ".../jobs/<number>"
std::optional<foundation::Url> namedServerJobURI(std::string_view server, std::int32_t jobId);
std::optional<foundation::Url> namedServerPrintersURI(std::string_view server);
// ".../printers/<name>"
std::optional<foundation::Url> namedCUPSServer(std::string_view server, std::string_view printerName);
// The resource path as given (a printer that is no print server's queue).
std::optional<foundation::Url> namedIPPServer(std::string_view server, std::string_view resourcePath);
// ".../printers/<name>.ppd"
std::optional<foundation::Url> namedServerNamedPrinterPPDURI(std::string_view server, std::string_view printerName);

// The same on "localhost:631" ("localhost" for the PPD).
std::optional<foundation::Url> localServerURI();
std::optional<foundation::Url> localServerAdminURI();
std::optional<foundation::Url> localServerAdminConfURI();
std::optional<foundation::Url> localServerAdminLogURI();
std::optional<foundation::Url> localServerClassesURI();
std::optional<foundation::Url> localServerNamedClassURI(std::string_view className);
std::optional<foundation::Url> localServerJobsURI();
std::optional<foundation::Url> localServerJobURI(std::int32_t jobId);
std::optional<foundation::Url> localServerPrintersURI();
std::optional<foundation::Url> localServerNamedPrinterURI(std::string_view printerName);
std::optional<foundation::Url> localServerNamedPrinterPPDURI(std::string_view printerName);

// The scheme is exactly "ipp" or "http" (not "ipps", "https") and the text
// is shorter than 1024 characters.
bool isIPPURL(const foundation::Url& url);
// Port 631 (given explicitly) on "localhost" or "127.0.0.1".
bool isLocalCUPSServerURL(const foundation::Url& url);
// An IPP URL whose path holds "jobs" or ends in a non-zero number.
bool _isValidJobURI(const foundation::Url& url);
// An IPP URL whose path holds "printers".
bool _isValidPrinterURI(const foundation::Url& url);
// The number that ends a job URI (0 for ".../jobs"); nothing for no job URI.
std::optional<std::int32_t> jobId(const foundation::Url& url);
// The last path component of a printer URI; nothing for no printer URI.
std::optional<std::string> printQueueName(const foundation::Url& url);
// "<scheme>://<host>:<port>/", or without the port when there is none.
std::optional<foundation::Url> hostURL(const foundation::Url& url);

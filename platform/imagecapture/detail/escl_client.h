// What the layer asks an eSCL scanner itself, over HTTP with a short time
// limit: who it is (its ScannerCapabilities: make and model, serial number,
// UUID) and whether it is free (its ScannerStatus). Generic network backends
// report the protocol where a device's maker belongs and keep its serial
// number to themselves, so the layer reads both from the device.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace imagecapture::detail {

struct EsclIdentity {
  std::string makeAndModel;
  std::string serialNumber;
  std::string uuid;  // as the device gives it
};

struct EsclStatus {
  std::string state;     // "Idle", "Processing", "Testing", "Stopped", "Down"
  std::string adfState;  // "ScannerAdfLoaded", "ScannerAdfEmpty", ...; empty without a feeder
};

// The parsers of the two documents; none when the text is no such document.
std::optional<EsclIdentity> parseEsclCapabilities(std::string_view xml);
std::optional<EsclStatus> parseEsclStatus(std::string_view xml);

// Answers larger than this are refused.
inline constexpr std::size_t kMaxEsclDocument = 1 << 20;
// The time a question to a device may take, in seconds.
inline constexpr double kEsclTimeLimit = 2.0;

// GET <root>/ScannerCapabilities and <root>/ScannerStatus, where root is the
// eSCL root ("http://host:port/eSCL"); none, with the reason in *problem,
// when the device does not answer within the limit or answers something else.
std::optional<EsclIdentity> fetchEsclIdentity(const std::string& root, double timeLimit = kEsclTimeLimit,
                                              std::string* problem = nullptr);
std::optional<EsclStatus> fetchEsclStatus(const std::string& root, double timeLimit = kEsclTimeLimit,
                                          std::string* problem = nullptr);

// fetchEsclIdentity, asked once per root for the process: an answer is kept,
// a failure for half a minute (a device that was off may come back).
std::optional<EsclIdentity> cachedEsclIdentity(const std::string& root);

}  // namespace imagecapture::detail

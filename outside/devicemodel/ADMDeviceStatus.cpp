// The status interface's description and its time limit.
#include "devicemodel/ADMDeviceStatus.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/device/ADMBaseFactory.h"

namespace {

const DMObjCProtocol kDeviceStatusProtocol{
    "ADMDeviceStatus", {}, {"isAvailable", "deviceSerialNumber", "humanReadableModelName"}};
const DMProtocolRegistration kDeviceStatusRegistration(&kDeviceStatusProtocol);

// A positive, finite number of seconds, or nothing.
std::optional<double> positiveSeconds(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  // The whole text must be one number: "1.5" gives 1.5, while "2s" leaves end on the "s" and
  // "1e999" sets errno to ERANGE. strtod also accepts "inf" and "nan", which would make a useless
  // deadline, hence the finite test.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

ADMDeviceStatus::~ADMDeviceStatus() = default;

const DMObjCProtocol* ADMDeviceStatus::protocol() { return &kDeviceStatusProtocol; }

double DMDeviceStatusTimeLimit(const std::optional<foundation::Dictionary>& parameters) {
  if (parameters) {
    const foundation::Value& given = parameters->get(kDMParameterOperationTimeoutKey);
    if (given.isNumber()) {
      double seconds = given.doubleValue(0);
      // A zero, negative or non-finite timeout does not fail the read; it falls through to the
      // environment setting and then to the default of 2.0 seconds.
      if (std::isfinite(seconds) && seconds > 0) return seconds;
    }
  }
  if (auto seconds = positiveSeconds(std::getenv(kDMStatusTimeLimitVariable))) return *seconds;
  return kDMDefaultStatusTimeLimit;
}

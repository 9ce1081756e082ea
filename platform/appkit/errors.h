// The error domain and codes of the application layer (drawing,
// printing and layout), and the helper that makes its errors with a readable text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/error.h"

namespace appkit {

inline constexpr const char* kAppKitErrorDomain = "AppKitErrorDomain";

enum AppKitErrorCode : std::int64_t {
  kDrawingError = 1,                 // a drawing target could not be made or failed
  kPrintingUnavailableError = 10,    // the printing library could not be loaded
  kPrintingNoPrinterError = 11,      // no printer of that name or address, or no default printer
  kPrintingJobRefusedError = 12,     // the printer refused or broke off the job
  kPrintingNothingToPrintError = 13, // the view has no pages
  kPrintingOutputError = 14,         // the PDF could not be made or saved; see the underlying error
  kLayoutFormatError = 20,           // a visual layout format that does not parse or names what is not given
};

foundation::Error appkitError(AppKitErrorCode code, const std::string& message,
                              std::shared_ptr<const foundation::Error> underlying = nullptr);

}  // namespace appkit

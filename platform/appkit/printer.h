// Printers: the print queues the CUPS library knows, a printer reached
// directly by its IPP address, the default printer, a printer's default
// paper and margins, and a PDF handed to a printer as one job.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/geometry.h"

namespace appkit {

namespace detail {
class CupsLibrary;
}

// Contract.
// - Everything goes through the CUPS client library loaded at run time;
//   without it each call fails with kPrintingUnavailableError.
// - A printer is a name or an address, looked up again for each job, so a
//   queue that went away since fails then (kPrintingNoPrinterError).
// - Calls block until the print system answers (the connection waits at
//   most 30 s); main thread, or one thread at a time.
class Printer {
 public:
  // The queues of the print system (its server and the user's own list).
  static std::vector<std::string> printerNames(foundation::Error* error = nullptr);
  static std::shared_ptr<Printer> printerWithName(const std::string& name, foundation::Error* error = nullptr);
  // A printer at an "ipp" or "ipps" address, without a queue.
  static std::shared_ptr<Printer> printerWithURI(const std::string& uri, foundation::Error* error = nullptr);
  // The printer the user chose as default (PRINTER or LPDEST in the
  // environment, the user's or the server's default).
  static std::shared_ptr<Printer> defaultPrinter(foundation::Error* error = nullptr);

  const std::string& name() const { return name_; }
  // The address it was made with; empty for a queue.
  const std::string& uri() const { return uri_; }

  struct Media {
    std::string name;       // e.g. "iso_a4_210x297mm"
    foundation::Size size;  // points
    double left = 0, right = 0, top = 0, bottom = 0;  // unprintable edges, points
  };
  // The paper and margins the printer uses by default; nothing (and the
  // error) when it cannot be asked.
  std::optional<Media> defaultMedia(foundation::Error* error = nullptr) const;

  // Sends the PDF as one job named `title`; the job's number, or nothing
  // and kPrintingNoPrinterError (gone, unreachable) or
  // kPrintingJobRefusedError (the printer refused or broke off the job),
  // with the print system's own text.
  std::optional<int> printPDF(const std::string& pdf, const std::string& title, int copies = 1,
                              foundation::Error* error = nullptr) const;

 private:
  class Destination;
  Printer(std::shared_ptr<detail::CupsLibrary> cups, std::string name, std::string uri);
  // Connects to the destination; false (and why) when it is gone or unreachable.
  bool open(Destination& destination, foundation::Error* error) const;
  std::shared_ptr<detail::CupsLibrary> cups_;
  std::string name_;
  std::string uri_;
};

}  // namespace appkit

// Printers through the CUPS library: destinations, media, jobs.
#include "appkit/printer.h"

#include <algorithm>
#include <cstring>

#include "appkit/detail/cups_library.h"
#include "appkit/errors.h"

namespace appkit {

using detail::CupsDest;
using detail::CupsLibrary;

namespace {

// Finds printers and sends them PDF jobs through the CUPS library, which each static lookup loads
// first. A Printer holds only a name or address; each query or job builds a Destination that looks
// it up afresh, connects, and frees what it got when it goes out of scope. The private open()
// stands between the two and turns a missing or unreachable printer into an error. CUPS reports
// its reasons through a last-error text, so that text has to be read before another CUPS call
// replaces it.
constexpr double kPointsPerHundredthMillimetre = 72.0 / 2540.0;
constexpr int kConnectTimeoutMs = 30000;

std::string lastError(const CupsLibrary& cups) {
  const char* text = cups.lastErrorString();
  return text && *text ? text : "no reason given";
}

}  // namespace

// One destination looked up for one use, freed at the end of it.
class Printer::Destination {
 public:
  // Both ways end in a list that freeDests() can release. An address gives one destination, kept
  // as a list of 1; a name gives the full list, and dest_ points into it, so the list must live as
  // long as dest_ is used. An unknown name leaves dest_ null, which callers check through dest().
  Destination(const CupsLibrary& cups, const std::string& name, const std::string& uri)
      : cups_(cups), direct_(!uri.empty()) {
    if (direct_) {
      dest_ = cups.getDestWithURI(nullptr, uri.c_str());
      owned_ = dest_ ? 1 : 0;
      list_ = dest_;
    } else {
      owned_ = cups.getDests(&list_);
      dest_ = cups.getDest(name.c_str(), nullptr, owned_, list_);
    }
  }
  // Releases in the reverse order of acquiring. The null checks let it run after an open() that
  // failed halfway or was never called.
  ~Destination() {
    if (info_) cups_.freeDestInfo(info_);
    if (http_) cups_.httpClose(http_);
    if (list_) cups_.freeDests(owned_, list_);
  }
  // A copy would free the same list and connection a second time.
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  CupsDest* dest() const { return dest_; }
  // Connects and reads what the printer supports.
  bool open() {
    char resource[1024] = {0};
    // A printer by address is reached directly; a queue through its server.
    http_ = cups_.connectDest(dest_, direct_ ? detail::kCupsDestFlagsDevice : 0, kConnectTimeoutMs, nullptr, resource,
                              sizeof resource, nullptr, nullptr);
    if (!http_) return false;
    // When this fails the connection stays in http_ and is closed by the destructor.
    info_ = cups_.copyDestInfo(http_, dest_);
    return info_ != nullptr;
  }
  detail::HttpConnection* http() const { return http_; }
  detail::DestInfo* info() const { return info_; }

 private:
  const CupsLibrary& cups_;
  const bool direct_;
  CupsDest* list_ = nullptr;
  int owned_ = 0;
  CupsDest* dest_ = nullptr;
  detail::HttpConnection* http_ = nullptr;
  detail::DestInfo* info_ = nullptr;
};

namespace {
foundation::Error noPrinter(const std::string& message) { return appkitError(kPrintingNoPrinterError, message); }
}  // namespace

Printer::Printer(std::shared_ptr<CupsLibrary> cups, std::string name, std::string uri)
    : cups_(std::move(cups)), name_(std::move(name)), uri_(std::move(uri)) {}

// Sets the error only when the library cannot be loaded; an empty list by itself is not reported
// as an error.
std::vector<std::string> Printer::printerNames(foundation::Error* error) {
  std::vector<std::string> names;
  auto cups = CupsLibrary::load(error);
  if (!cups) return names;
  CupsDest* dests = nullptr;
  const int count = cups->getDests(&dests);
  // An instance is a saved set of options for a queue, not a queue of its own, so it is skipped.
  // The names are copied before the list that owns them is freed.
  for (int i = 0; i < count; ++i)
    if (dests[i].name && !dests[i].instance) names.emplace_back(dests[i].name);
  if (dests) cups->freeDests(count, dests);
  // unique() drops only neighbours that are equal, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::shared_ptr<Printer> Printer::printerWithName(const std::string& name, foundation::Error* error) {
  auto cups = CupsLibrary::load(error);
  if (!cups) return nullptr;
  if (name.empty()) {
    foundation::setError(error, noPrinter("No printer was named."));
    return nullptr;
  }
  // The lookup only proves that the queue exists now; it is freed on return and the printer keeps
  // just the name.
  Destination d(*cups, name, {});
  if (!d.dest()) {
    foundation::setError(error, noPrinter("There is no printer named \"" + name + "\"."));
    return nullptr;
  }
  // The constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<Printer>(new Printer(cups, name, {}));
}

std::shared_ptr<Printer> Printer::printerWithURI(const std::string& uri, foundation::Error* error) {
  auto cups = CupsLibrary::load(error);
  if (!cups) return nullptr;
  // rfind with position 0 matches only at the start, so this is a prefix test.
  if (uri.rfind("ipp://", 0) != 0 && uri.rfind("ipps://", 0) != 0) {
    foundation::setError(error, noPrinter("\"" + uri + "\" is not the address of a printer (ipp or ipps)."));
    return nullptr;
  }
  Destination d(*cups, {}, uri);
  if (!d.dest()) {
    foundation::setError(error, noPrinter("\"" + uri + "\" is not the address of a printer: " + lastError(*cups)));
    return nullptr;
  }
  // Uses the name CUPS gave the destination, or the address when there is none. The address is
  // stored too, and makes later lookups go direct.
  return std::shared_ptr<Printer>(new Printer(cups, d.dest()->name ? d.dest()->name : uri, uri));
}

std::shared_ptr<Printer> Printer::defaultPrinter(foundation::Error* error) {
  auto cups = CupsLibrary::load(error);
  if (!cups) return nullptr;
  const char* name = cups->getDefault();
  if (!name || !*name) {
    foundation::setError(error, noPrinter("No default printer is set up."));
    return nullptr;
  }
  // Passing the name makes a std::string of it, so the text is copied out of the CUPS buffer
  // before the lookup calls CUPS again.
  return printerWithName(name, error);
}

// Must succeed before http() and info() are used, as both are null until then. Only the second
// failure has a CUPS reason to add.
bool Printer::open(Destination& d, foundation::Error* error) const {
  if (!d.dest()) {
    foundation::setError(error, noPrinter("The printer \"" + name_ + "\" is gone."));
    return false;
  }
  if (!d.open()) {
    foundation::setError(error, noPrinter("The printer \"" + name_ + "\" cannot be reached: " + lastError(*cups_)));
    return false;
  }
  return true;
}

std::optional<Printer::Media> Printer::defaultMedia(foundation::Error* error) const {
  Destination d(*cups_, name_, uri_);
  if (!open(d, error)) return std::nullopt;
  detail::CupsSize size{};
  // A size of zero or less is treated like no answer, so a returned Media always has a real area.
  if (!cups_->getDestMediaDefault(d.http(), d.dest(), d.info(), 0, &size) || size.width <= 0 || size.length <= 0) {
    foundation::setError(error, noPrinter("The printer \"" + name_ + "\" names no default paper."));
    return std::nullopt;
  }
  Media media;
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  media.name.assign(size.media, strnlen(size.media, sizeof size.media));
  // CUPS gives hundredths of a millimetre: A4 at 21000 x 29700 becomes about 595.3 x 841.9 points.
  media.size = {size.width * kPointsPerHundredthMillimetre, size.length * kPointsPerHundredthMillimetre};
  media.left = std::max(0, size.left) * kPointsPerHundredthMillimetre;
  media.right = std::max(0, size.right) * kPointsPerHundredthMillimetre;
  media.top = std::max(0, size.top) * kPointsPerHundredthMillimetre;
  media.bottom = std::max(0, size.bottom) * kPointsPerHundredthMillimetre;
  return media;
}

// Goes through create, start, write and finish in that order, all on one connection. Once a job
// exists, any failure cancels it, so no half-sent job is left waiting for data.
std::optional<int> Printer::printPDF(const std::string& pdf, const std::string& title, int copies,
                                     foundation::Error* error) const {
  Destination d(*cups_, name_, uri_);
  if (!open(d, error)) return std::nullopt;
  auto refused = [&](const std::string& what) {
    foundation::setError(error, appkitError(kPrintingJobRefusedError, "The printer \"" + name_ + "\" " + what +
                                                                          ": " + lastError(*cups_)));
    return std::nullopt;
  };
  detail::CupsOption* options = nullptr;
  int optionCount = 0;
  // The option is sent only for 2 copies or more.
  if (copies > 1) optionCount = cups_->addOption("copies", std::to_string(copies).c_str(), optionCount, &options);
  int job = 0;
  const int created = cups_->createDestJob(d.http(), d.dest(), d.info(), &job, title.c_str(), optionCount, options);
  if (options) cups_->freeOptions(optionCount, options);
  // No job was made here, so there is nothing to cancel.
  if (created > detail::kIppStatusOkLimit || job <= 0) return refused("refused the job");

  bool sent = cups_->startDestDocument(d.http(), d.dest(), d.info(), job, title.c_str(), "application/pdf", 0, nullptr,
                                       1) == detail::kHttpStatusContinue;
  constexpr std::size_t kChunk = 64 * 1024;
  // Sends at most 64 KiB at a time and stops at the first failed write: 150000 bytes go as 65536,
  // 65536 and 18928. When the start was refused, nothing is written.
  for (std::size_t at = 0; sent && at < pdf.size(); at += kChunk)
    sent = cups_->writeRequestData(d.http(), pdf.data() + at, std::min(kChunk, pdf.size() - at)) ==
           detail::kHttpStatusContinue;
  // Finishing reads the printer's answer to the document, also after a
  // failed write, so that its reason is the one reported.
  const int finished = cups_->finishDestDocument(d.http(), d.dest(), d.info());
  if (!sent || finished > detail::kIppStatusOkLimit) {
    // Read before the cancel, which is a CUPS call itself and could replace the text.
    const std::string reason = lastError(*cups_);
    cups_->cancelDestJob(d.http(), d.dest(), job);
    foundation::setError(error, appkitError(kPrintingJobRefusedError,
                                            "The printer \"" + name_ + "\" did not take the document: " + reason));
    return std::nullopt;
  }
  return job;
}

}  // namespace appkit

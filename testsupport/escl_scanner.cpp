// The eSCL test scanner: its XML documents, jobs, pages and faults.
#include "testsupport/escl_scanner.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/image_file.h"

namespace testsupport {

namespace {

constexpr const char* kNamespaces =
    "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"";

// The text of the first element of that local name in a small XML text, with
// any prefix; empty when there is none. Enough for the settings a client
// posts; the scanner never needs more of them.
std::string elementText(const std::string& xml, const std::string& localName) {
  // The search key includes the closing bracket, so only tags without attributes match: Width
  // finds "<pwg:Width>2550<" and gives "2550". Entities stay undecoded and spaces are kept.
  for (std::size_t at = 0; (at = xml.find(localName + ">", at)) != std::string::npos; at += localName.size()) {
    if (at == 0) continue;
    std::size_t open = xml.rfind('<', at);
    if (open == std::string::npos || xml[open + 1] == '/') continue;
    std::string name = xml.substr(open + 1, at - open - 1);
    // What stands between the bracket and the match must be empty or a prefix ending in a colon.
    // For Width, "<scan:MaxWidth>" leaves "scan:Max" and is passed over.
    if (!name.empty() && name.back() != ':') continue;  // another element ending in the same letters
    std::size_t begin = at + localName.size() + 1, end = xml.find('<', begin);
    // Text cut off before the next tag counts as absent, so callers fall back to their defaults.
    if (end == std::string::npos) return {};
    return xml.substr(begin, end - begin);
  }
  return {};
}

HttpReply xmlReply(const std::string& text) {
  HttpReply reply;
  reply.headers = {{"Content-Type", "text/xml"}};
  reply.body.assign(text.begin(), text.end());
  return reply;
}

// Flatbed and feeder both announce these same limits. maxWidth and maxHeight are in 300ths of an
// inch, the unit createJob converts from.
std::string inputCaps(const EsclScanner::Options& o) {
  std::string resolutions;
  for (int r : o.resolutions)
    resolutions += "<scan:DiscreteResolution><scan:XResolution>" + std::to_string(r) +
                   "</scan:XResolution><scan:YResolution>" + std::to_string(r) +
                   "</scan:YResolution></scan:DiscreteResolution>";
  // An empty list has no largest element to dereference, so 300 stands in, the same resolution
  // createJob assumes when a client names none.
  int best = o.resolutions.empty() ? 300 : *std::max_element(o.resolutions.begin(), o.resolutions.end());
  return "<scan:MinWidth>16</scan:MinWidth><scan:MaxWidth>" + std::to_string(o.maxWidth) +
         "</scan:MaxWidth><scan:MinHeight>16</scan:MinHeight><scan:MaxHeight>" + std::to_string(o.maxHeight) +
         "</scan:MaxHeight><scan:MaxScanRegions>1</scan:MaxScanRegions>"
         "<scan:SettingProfiles><scan:SettingProfile>"
         "<scan:ColorModes><scan:ColorMode>RGB24</scan:ColorMode><scan:ColorMode>Grayscale8</scan:ColorMode>"
         "</scan:ColorModes>"
         "<scan:DocumentFormats><pwg:DocumentFormat>image/jpeg</pwg:DocumentFormat>"
         "<scan:DocumentFormatExt>image/jpeg</scan:DocumentFormatExt></scan:DocumentFormats>"
         "<scan:SupportedResolutions><scan:DiscreteResolutions>" + resolutions +
         "</scan:DiscreteResolutions></scan:SupportedResolutions>"
         "</scan:SettingProfile></scan:SettingProfiles>"
         "<scan:SupportedIntents><scan:Intent>Document</scan:Intent><scan:Intent>Photo</scan:Intent>"
         "</scan:SupportedIntents>"
         "<scan:MaxOpticalXResolution>" + std::to_string(best) + "</scan:MaxOpticalXResolution>"
         "<scan:MaxOpticalYResolution>" + std::to_string(best) + "</scan:MaxOpticalYResolution>";
}

// Page n as a JPEG of the job's size and colour.
std::vector<std::uint8_t> pageJPEG(int n, int width, int height, bool gray, int resolution) {
  auto format = gray ? imaging::PixelFormat::Gray : imaging::PixelFormat::RGB;
  auto bitmap = imaging::Bitmap::create(width, height, format);
  if (!bitmap) return {};
  // The number's columns across the top quarter, white between them and
  // below, black at the foot.
  const int band = std::max(1, height / 4), foot = height - std::max(1, height / 16);
  const int channels = gray ? 1 : 3;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap->row(y);
    for (int x = 0; x < width; ++x) {
      int bit = std::min(7, x * 8 / width);
      bool black = y >= foot || (y < band && (n >> bit) & 1);
      std::fill_n(row + std::size_t(x) * channels, channels, std::uint8_t(black ? 0 : 255));
    }
  }
  imaging::Image image{std::move(*bitmap), {}};
  image.properties.pixelWidth = width;
  image.properties.pixelHeight = height;
  // The resolution goes into the image's properties along with the pixel size, so that a reader
  // can work out the physical size of the page.
  image.properties.dpiWidth = image.properties.dpiHeight = resolution;
  image.properties.colorModel = gray ? imaging::ColorModel::Gray : imaging::ColorModel::RGB;
  imaging::WriteOptions options;
  options.format = imaging::ImageFormat::JPEG;
  options.quality = 0.9;
  auto data = imaging::encodeImages(std::span<const imaging::Image>(&image, 1), options);
  // A page that can't be encoded becomes an empty vector, as does one whose bitmap can't be
  // created.
  return data ? std::vector<std::uint8_t>(data->begin(), data->end()) : std::vector<std::uint8_t>{};
}

}  // namespace

bool saneAirscanInstalled() {
  // ls may report failure when just one of the two patterns matches nothing, so its status is not
  // used. The status of the pipeline is that of grep, which succeeds as soon as one path is
  // printed.
  return run({"sh", "-c", "ls /usr/lib/*/sane/libsane-airscan.so.1 /usr/lib/sane/libsane-airscan.so.1 2>/dev/null | grep -q ."})
             .exitCode == 0;
}

namespace {

// The inverse of pageJPEG. It samples at fractions of the width and height, so a page that was
// resized evenly still reads. The result 0 means either a page without black columns or an image
// that is not such a page.
int pageNumberOf(const imaging::Bitmap& b) {
  // At 32 rows the black foot is two rows high, so the sample at height - 2 still hits it. With 31
  // rows the foot is a single row and that sample would fall on white.
  if (b.width() < 16 || b.height() < 32) return 0;
  auto gray = [&](int x, int y) {
    unsigned sum = 0;
    int channels = std::min(3, b.componentCount());
    // Samples of 16 bits are reduced to their upper byte, so that the same thresholds serve both
    // depths. Components after the third are left out of the average.
    for (int c = 0; c < channels; ++c) sum += b.sample(x, y, c) >> (b.bitsPerComponent() == 16 ? 8 : 0);
    return int(sum / unsigned(channels));
  };
  // The middle must be nearly white and the foot nearly black. This rejects a blank page and one
  // that is upside down. The margins of 32 levels leave room for JPEG losses.
  if (gray(b.width() / 2, b.height() / 2) < 224 || gray(b.width() / 2, b.height() - 2) > 32) return 0;
  int n = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // Samples the centre of each column, halfway down the band. At width 1600, bit 2 is read at x
    // = 500, the middle of its column from 400 to 599.
    int level = gray(b.width() * (2 * bit + 1) / 16, b.height() / 8);
    if (level > 32 && level < 224) return 0;  // neither black nor white: not such a page
    if (level <= 32) n |= 1 << bit;
  }
  return n;
}

}  // namespace

std::vector<int> EsclScanner::pageNumbersOfFile(const std::string& path) {
  std::vector<int> numbers;
  auto pages = imaging::readAllPages(path);
  // A file that can't be read gives one 0, the same result as a single page that isn't recognized.
  if (!pages) return {0};
  for (const auto& page : *pages) numbers.push_back(pageNumberOf(page.bitmap));
  return numbers;
}

// The handler keeps this object's address, so the scanner must stay where it is for as long as the
// server may call it.
EsclScanner::EsclScanner(Options options)
    : options_(std::move(options)), server_([this](const HttpRequest& request) { return answer(request); }) {}

std::string EsclScanner::url() const { return server_.url("/eSCL"); }

std::vector<std::string> EsclScanner::txtRecord() const {
  std::string sources = options_.flatbed && options_.feeder ? "platen,adf" : options_.feeder ? "adf" : "platen";
  // The maker is the first word of makeAndModel. Without a space, find gives npos and the whole
  // string is taken.
  std::string maker = options_.makeAndModel.substr(0, options_.makeAndModel.find(' '));
  return {"txtvers=1", "ty=" + options_.makeAndModel, "mfg=" + maker, "UUID=" + options_.uuid, "rs=eSCL",
          "is=" + sources, "cs=color,grayscale", "duplex=F", "pdl=image/jpeg", "vers=2.63"};
}

// Discovery is switched off, which leaves the backend with just the device listed here. The name
// is put between the quotes as it is, so it must not contain a quote itself.
std::string EsclScanner::airscanConfiguration(const std::string& name) const {
  return "[devices]\n\"" + name + "\" = " + url() + ", eSCL\n[options]\ndiscovery = disable\nws-discovery = off\n";
}

// Sets the number of sheets rather than adding to it. Feeder jobs all draw from this one count.
void EsclScanner::loadFeeder(int pages) {
  std::lock_guard lock(mutex_);
  feederPages_ = pages;
}

int EsclScanner::feederPages() const {
  std::lock_guard lock(mutex_);
  return feederPages_;
}

// The page counts from 1 within a job and matters only to the two mid-page faults. The fault stays
// in force until the next call, so a later job fails at the same page of its own. Setting both
// fields under one lock keeps a request from seeing a mixed pair.
void EsclScanner::setFault(Fault fault, int page) {
  std::lock_guard lock(mutex_);
  fault_ = fault;
  faultPage_ = page;
}

// Counts whole pages over all jobs; a page cut short by a fault is not included.
int EsclScanner::documentsServed() const {
  std::lock_guard lock(mutex_);
  return served_;
}

// Sources are in order of creation. A refused job leaves no entry.
std::vector<std::string> EsclScanner::jobSources() const {
  std::lock_guard lock(mutex_);
  return jobSources_;
}

// The option strings go into the XML unescaped, so they must not contain markup characters.
std::string EsclScanner::capabilities() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScannerCapabilities " + std::string(kNamespaces) +
                    "><pwg:Version>2.63</pwg:Version><pwg:MakeAndModel>" + options_.makeAndModel +
                    "</pwg:MakeAndModel><pwg:SerialNumber>" + options_.serialNumber + "</pwg:SerialNumber><scan:UUID>" +
                    options_.uuid + "</scan:UUID><scan:AdminURI>" + server_.url("/") + "</scan:AdminURI>";
  if (options_.flatbed) xml += "<scan:Platen><scan:PlatenInputCaps>" + inputCaps(options_) + "</scan:PlatenInputCaps></scan:Platen>";
  if (options_.feeder)
    xml += "<scan:Adf><scan:AdfSimplexInputCaps>" + inputCaps(options_) +
           "</scan:AdfSimplexInputCaps><scan:FeederCapacity>50</scan:FeederCapacity>"
           "<scan:AdfOptions><scan:AdfOption>DetectPaperLoaded</scan:AdfOption></scan:AdfOptions></scan:Adf>";
  return xml + "</scan:ScannerCapabilities>\n";
}

// Takes no lock, since answer calls it with mutex_ held. That is why it reads feederPages_
// directly instead of calling feederPages(), which would lock again.
std::string EsclScanner::status() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScannerStatus " + std::string(kNamespaces) +
                    "><pwg:Version>2.63</pwg:Version><pwg:State>" +
                    std::string(fault_ == Fault::Busy ? "Processing" : "Idle") + "</pwg:State>";
  if (options_.feeder)
    xml += "<scan:AdfState>" + std::string(feederPages_ > 0 ? "ScannerAdfLoaded" : "ScannerAdfEmpty") + "</scan:AdfState>";
  xml += "<scan:Jobs>";
  // Finished jobs stay listed. A job that was deleted or broken off by a fault also shows as
  // completed, because both merely set done.
  for (const auto& [id, job] : jobs_)
    xml += "<scan:JobInfo><pwg:JobUri>/eSCL/ScanJobs/" + id + "</pwg:JobUri><pwg:JobUuid>" + id +
           "</pwg:JobUuid><scan:Age>1</scan:Age><pwg:ImagesCompleted>" + std::to_string(job.pagesSent) +
           "</pwg:ImagesCompleted><pwg:JobState>" + (job.done ? "Completed" : "Processing") +
           "</pwg:JobState><pwg:JobStateReasons><pwg:JobStateReason>" +
           (job.done ? "JobCompletedSuccessfully" : "JobScanning") + "</pwg:JobStateReason></pwg:JobStateReasons>"
           "</scan:JobInfo>";
  return xml + "</scan:Jobs></scan:ScannerStatus>\n";
}

HttpReply EsclScanner::answer(const HttpRequest& request) {
  std::string path = request.target.substr(0, request.target.find('?'));
  const std::string jobs = "/eSCL/ScanJobs/";
  // Held until the reply is built, page rendering included, so requests are answered one at a time
  // and the private helpers can use the shared state without locking.
  std::unique_lock lock(mutex_);
  if (request.method == "GET" && path == "/eSCL/ScannerCapabilities") {
    if (fault_ == Fault::SilentCapabilities) {
      HttpReply silent;
      silent.silent = true;
      return silent;
    }
    return xmlReply(capabilities());
  }
  if (request.method == "GET" && path == "/eSCL/ScannerStatus") return xmlReply(status());
  if (request.method == "POST" && path == "/eSCL/ScanJobs") return createJob(request);
  if (path.rfind(jobs, 0) == 0) {
    std::string rest = path.substr(jobs.size());
    std::string id = rest.substr(0, rest.find('/'));
    auto job = jobs_.find(id);
    // Unknown IDs must stop here: nextDocument looks the job up with operator[], which would
    // otherwise create an empty one.
    if (job == jobs_.end()) return HttpReply::withStatus(404);
    if (request.method == "DELETE" && rest == id) {
      // The entry is kept, so status still reports it and a later NextDocument request gets 404.
      job->second.done = true;
      return HttpReply::withStatus(200);
    }
    if (request.method == "GET" && rest == id + "/NextDocument") return nextDocument(id);
    if (request.method == "GET" && rest == id + "/ScanImageInfo") {
      return xmlReply("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scan:ScanImageInfo " + std::string(kNamespaces) +
                      "><pwg:JobUri>/eSCL/ScanJobs/" + id + "</pwg:JobUri><pwg:JobUuid>" + id +
                      "</pwg:JobUuid><scan:ActualWidth>" + std::to_string(job->second.width) +
                      "</scan:ActualWidth><scan:ActualHeight>" + std::to_string(job->second.height) +
                      "</scan:ActualHeight></scan:ScanImageInfo>\n");
    }
  }
  return HttpReply::withStatus(404);
}

HttpReply EsclScanner::createJob(const HttpRequest& request) {
  if (fault_ == Fault::Busy) return HttpReply::withStatus(503);
  std::string settings(request.body.begin(), request.body.end());
  Job job;
  job.source = elementText(settings, "InputSource");
  // Without a source in the settings the flatbed is preferred. Any source other than "Feeder" is
  // treated as the flatbed from here on.
  if (job.source.empty()) job.source = options_.flatbed ? "Platen" : "Feeder";
  bool feeder = job.source == "Feeder";
  if ((feeder && !options_.feeder) || (!feeder && !options_.flatbed)) return HttpReply::withStatus(409);
  // An empty feeder refuses the job at once, whereas one that runs empty during a job ends it with
  // 404 in nextDocument.
  if (feeder && feederPages_ == 0) return HttpReply::withStatus(409);
  // XResolution serves for both directions. atoi turns missing or unreadable text into 0, which
  // the following checks replace with defaults.
  int resolution = std::atoi(elementText(settings, "XResolution").c_str());
  if (resolution <= 0) resolution = 300;
  int width = std::atoi(elementText(settings, "Width").c_str());
  int height = std::atoi(elementText(settings, "Height").c_str());
  width = width > 0 ? std::min(width, options_.maxWidth) : options_.maxWidth;
  height = height > 0 ? std::min(height, options_.maxHeight) : options_.maxHeight;
  // Converts 300ths of an inch to pixels: a width of 2550 at 150 dpi gives 1275. The lower bound
  // of 1 keeps a tiny region from rounding down to an empty bitmap.
  job.width = std::max(1, width * resolution / 300);
  job.height = std::max(1, height * resolution / 300);
  job.gray = elementText(settings, "ColorMode").rfind("Grayscale", 0) == 0;
  job.resolution = resolution;
  std::string id = "job-" + std::to_string(nextJob_++);
  jobs_[id] = job;
  jobSources_.push_back(job.source);
  HttpReply reply = HttpReply::withStatus(201);
  reply.headers = {{"Location", server_.url(std::string("/eSCL/ScanJobs/") + id)}};
  return reply;
}

HttpReply EsclScanner::nextDocument(const std::string& id) {
  Job& job = jobs_[id];
  bool feeder = job.source == "Feeder";
  // A flatbed job has one page; a feeder job runs until the shared count is 0. With three sheets
  // loaded, the client gets three documents and then the 404 that tells it the job is over.
  if (job.done || (!feeder && job.pagesSent > 0) || (feeder && feederPages_ == 0)) {
    job.done = true;
    return HttpReply::withStatus(404);
  }
  int pageOfJob = job.pagesSent + 1;
  // The sheet is used up even when its transfer is about to fail.
  if (feeder) --feederPages_;
  bool faulty = (fault_ == Fault::DropMidPage || fault_ == Fault::SilentMidPage) && pageOfJob == faultPage_;
  // Pages are numbered across the scanner's whole life, not per job: after a job of three pages
  // the next one starts at 4. A faulty page carries 0, so it can't be mistaken for a good one.
  auto jpeg = pageJPEG(faulty ? 0 : served_ + 1, job.width, job.height, job.gray, job.resolution);
  HttpReply reply;
  // The length must be taken before the fault path halves the data. A JPEG of 1000 bytes is then
  // announced as 1000 but only 500 follow, which lets the client notice the missing rest.
  reply.headers = {{"Content-Type", "image/jpeg"}, {"Content-Length", std::to_string(jpeg.size())}};
  if (faulty) {
    // Neither counter moves for a faulty page, so the next good page takes the number this one
    // would have had.
    job.done = true;
    jpeg.resize(jpeg.size() / 2);
    if (fault_ == Fault::DropMidPage) reply.close = true;
    else reply.holdAfterAnswer = true;
  } else {
    ++job.pagesSent;
    ++served_;
  }
  reply.body = std::move(jpeg);
  return reply;
}

// With no scanner given, the discovery key is left unset and only ws-discovery is turned off. The
// configuration holds the scanner's URL as it is at this moment.
SaneAirscanBackend::SaneAirscanBackend(const EsclScanner* handWritten, const std::string& name) {
  writeFile(sane_.configDir() + "/airscan.conf",
            handWritten ? handWritten->airscanConfiguration(name) : std::string("[options]\nws-discovery = off\n"));
}

}  // namespace testsupport

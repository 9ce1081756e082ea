// Saving many edited pages through the main window's save path, headless,
// against the tools a Linux user would chain: 30 pages of A4 at 300 dpi in
// colour made once from one fixed picture, 10 of them edited (a quarter turn,
// a 1.5-degree straighten, a crop, saturation and exposure), saved as one PDF
// and as 30 JPEG files at quality 0.8. The peer is vips for the same edits
// (and for the JPEG files of the pages left as they are) plus img2pdf for the
// PDF, run in the same program, alternating with ours after a warm-up. Ours
// runs in a child process each time, which opens and edits the pages, then
// resets its peak resident memory and saves, so that the peak is the save's
// own (the process's, with its open pages, from the save's start to its end);
// the child also times the longest wait between two ticks of a 50 ms timer on
// its main run loop while it writes the pages.
//   lumiro_save_bench [--smoke] [--runs N]
// (--smoke: pages a tenth the size, six of them, one run, held to no goal.)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appkit/application.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCDestinationController.h"
#include "lumiro/app/SCFilePresenter.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scanoutput/SOConstants.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sizes {
  int width = 2480, height = 3508;  // A4 at 300 dpi
  int pages = 30;
  double dpi = 300;
};

// The edits of an edited page, the same on both sides.
constexpr double kTurn = 90, kStraighten = 1.5, kSaturation = 1.3, kExposureEV = 0.3;
bool isEdited(int page) { return page % 3 == 0; }
// The crop, in pixels of the turned page: a margin of 4% all round.
struct Crop {
  int x, y, w, h;
};
Crop cropOf(const Sizes& s) {
  // The turned and straightened page's bounding box.
  const double a = (kTurn + kStraighten) * M_PI / 180;
  const double bw = std::abs(s.width * std::cos(a)) + std::abs(s.height * std::sin(a));
  const double bh = std::abs(s.width * std::sin(a)) + std::abs(s.height * std::cos(a));
  return {int(bw * 0.04), int(bh * 0.04), int(bw * 0.92), int(bh * 0.92)};
}

// A picture with a photograph's statistics: light and colour that vary over
// every scale (octaves of smooth noise), shapes with sharp edges, grain.
imaging::Image fixedPicture(const Sizes& s) {
  imaging::Image image;
  image.bitmap = *imaging::Bitmap::create(s.width, s.height, imaging::PixelFormat::RGB, 8);
  image.properties.dpiWidth = image.properties.dpiHeight = s.dpi;
  std::uint32_t seed = 12345;
  auto random = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1 << 24);
  };
  struct Octave {
    int cells;
    double weight;
    std::vector<float> grid;  // (cells + 1)^2 x 3
  };
  std::vector<Octave> octaves;
  for (int cells = 2, i = 0; cells <= 256; cells *= 2, ++i) {
    Octave o{cells, std::pow(0.6, i), {}};
    o.grid.resize(std::size_t(cells + 1) * (cells + 1) * 3);
    for (auto& v : o.grid) v = float(random() - 0.5);
    octaves.push_back(std::move(o));
  }
  struct Disk {
    double x, y, r, c[3];
  };
  std::vector<Disk> disks;
  for (int i = 0; i < 40; ++i)
    disks.push_back({random() * s.width, random() * s.height, (0.02 + 0.1 * random()) * s.width,
                     {random() * 200, random() * 200, random() * 200}});
  std::vector<float> row(std::size_t(s.width) * 3);
  for (int y = 0; y < s.height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (const Octave& o : octaves) {
      const double gy = double(y) / s.height * o.cells;
      const int y0 = std::min(int(gy), o.cells - 1);
      const double fy = gy - y0;
      for (int x = 0; x < s.width; ++x) {
        const double gx = double(x) / s.width * o.cells;
        const int x0 = std::min(int(gx), o.cells - 1);
        const double fx = gx - x0;
        const float* g00 = &o.grid[(std::size_t(y0) * (o.cells + 1) + x0) * 3];
        const float* g01 = g00 + 3;
        const float* g10 = g00 + std::size_t(o.cells + 1) * 3;
        const float* g11 = g10 + 3;
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] += float(o.weight * ((g00[c] * (1 - fx) + g01[c] * fx) * (1 - fy) +
                                              (g10[c] * (1 - fx) + g11[c] * fx) * fy));
      }
    }
    std::uint8_t* out = image.bitmap.row(y);
    for (int x = 0; x < s.width; ++x) {
      double v[3] = {128 + 180 * row[3 * x], 120 + 160 * row[3 * x + 1], 110 + 170 * row[3 * x + 2]};
      for (const Disk& d : disks)
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r)
          for (int c = 0; c < 3; ++c) v[c] = 0.5 * v[c] + 0.5 * d.c[c];
      for (int c = 0; c < 3; ++c) out[3 * x + c] = std::uint8_t(std::clamp(v[c] + 12 * (random() - 0.5), 0.0, 255.0));
    }
  }
  return image;
}

// ---- running programs

struct Outcome {
  int status = -1;
  double seconds = 0;
  long peakKB = 0;
  std::string output;
};

Outcome runProgram(const std::vector<std::string>& argv, bool capture = false) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipefd[2] = {-1, -1};
  if (capture) {
    if (::pipe(pipefd) != 0) std::exit(2);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Outcome outcome;
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (capture) {
    ::close(pipefd[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, std::size_t(n));
    ::close(pipefd[0]);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peakKB = usage.ru_maxrss;
  if (outcome.status != 0) {
    std::fprintf(stderr, "%s ended with %d\n", args[0], outcome.status);
    std::exit(2);
  }
  return outcome;
}

// ---- ours, in the child

class BenchDelegate : public foundation::Object, public appkit::ApplicationDelegate {
 public:
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::Window> scanWindow() const { return window; }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<BenchDelegate>(
        Object::keyValueClass(), [](auto& c) { c.property("scanWindow", &BenchDelegate::scanWindow); });
    return cls;
  }
};

// A "Vm..." figure of /proc/self/status, in kB.
long statusKB(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  return 0;
}

bool spinUntil(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode,
                                         foundation::Date::now().addingTimeInterval(0.005), true);
  }
  return true;
}

// Opens the pages, edits every third, saves them in the format into the
// folder through the window's Save As; prints "<seconds> <longest gap>".
int childSave(const std::string& format, const std::string& pagesDir, const std::string& outDir, const Sizes& sizes) {
  auto window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
  auto delegate = std::make_shared<BenchDelegate>();
  delegate->window = window;
  appkit::Application::shared()->setDelegate(delegate);
  auto controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
  controller->awakeFromNib();
  window->makeKeyAndOrderFront();
  std::vector<std::shared_ptr<SCScanDocument>> pages;
  for (int i = 0; i < sizes.pages; ++i)
    pages.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(pagesDir + "/page" + std::to_string(i) + ".tiff")));
  controller->openScanDocuments(pages);
  const Crop crop = cropOf(sizes);
  for (int i = 0; i < sizes.pages; ++i) {
    if (!isEdited(i)) continue;
    auto geometry = pages[i]->geometrySettings();
    geometry->bounds()->setRotationAngle(kTurn);
    geometry->bounds()->setStraightenAngle(kStraighten);
    geometry->setCropRect(foundation::Rect(crop.x, crop.y, crop.w, crop.h));
    pages[i]->colorAdjustmentSettings()->setSaturationValue(kSaturation);
    pages[i]->colorAdjustmentSettings()->setExposureValue(kExposureEV);
  }
  // The pages were opened a while before the user saves: their previews
  // and thumbnails are made (on background queues) by then.
  spinUntil([&] {
    for (const auto& page : pages)
      if (!page->previewImage()) return false;
    return true;
  }, 60);
  spinUntil([] { return false; }, 3);
  foundation::Dictionary settings{{kDestinationFileName, std::string("Bench")}};
  if (format == "pdf") {
    settings.set(kCurrentSelectedFileFormat, kDestImagePDFType);
    settings.set(kPDF_ImageQualityKey, 0.85);
    settings.set(kPDF_MultiPageKey, true);
  } else {
    settings.set(kCurrentSelectedFileFormat, kDestImageJPEGType);
    settings.set(kJPEG_ImageQualityKey, 0.8);
  }
  foundation::UserDefaults::standard().setObject(settings, kSCDestinationSettingsKey);
  controller->saveAs();
  auto destination = controller->destinationController();
  if (!spinUntil([&] { return destination->saveWindowController() && window->attachedSheet(); }, 30)) return 3;
  auto sheet = destination->saveWindowController();
  sheet->setCurrentDestination(SCFilePresenter::presenterWithURL(foundation::Url::fileURL(outDir, true)));
  auto last = Clock::now();
  double longest = 0;
  auto timer = foundation::Timer::scheduled(0.05, true, [&](foundation::Timer&) {
    const auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
  });
  // The save's own peak: the highest resident memory from here on.
  const long openedKB = statusKB("VmHWM");
  std::ofstream("/proc/self/clear_refs") << "5";
  // The save's time from the Save button on; the main loop's pauses from
  // the end of the button's own work (which stores the settings and
  // destinations, each synchronised to disk) on.
  const auto start = Clock::now();
  sheet->save();
  last = Clock::now();
  if (!spinUntil([&] { return !controller->isSaving(); }, 600)) return 4;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  timer->invalidate();
  std::printf("%.4f %.4f %ld %ld\n", seconds, longest, statusKB("VmHWM"), openedKB);
  std::fflush(stdout);
  controller->teardown();
  return window->isDocumentEdited() ? 5 : 0;
}

// ---- the peer

void peerSave(const std::string& format, const std::string& pagesDir, const std::string& outDir,
              const std::string& work, const Sizes& sizes) {
  const std::string quality = format == "pdf" ? "85" : "80";
  const Crop crop = cropOf(sizes);
  // Exposure and saturation as one colour matrix, as our colour chain makes
  // them: 2^EV times the saturation about Rec. 709 luma.
  const double gain = std::pow(2.0, kExposureEV), l[3] = {0.2125, 0.7154, 0.0721};
  {
    std::ofstream m(work + "/colour.mat");
    m << "3 3\n";
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m << gain * ((1 - kSaturation) * l[c] + (r == c ? kSaturation : 0)) << " ";
      m << "\n";
    }
  }
  std::vector<std::string> jpegs;
  for (int i = 0; i < sizes.pages; ++i) {
    const std::string in = pagesDir + "/page" + std::to_string(i) + ".tiff";
    const std::string jpeg = (format == "pdf" ? work : outDir) + "/Bench " + std::to_string(i + 1) + ".jpg";
    const std::string target = jpeg + "[Q=" + quality + "]";
    if (isEdited(i)) {
      runProgram({"vips", "rotate", in, work + "/turned.v", std::to_string(kTurn + kStraighten)});
      runProgram({"vips", "crop", work + "/turned.v", work + "/cropped.v", std::to_string(crop.x), std::to_string(crop.y),
                  std::to_string(crop.w), std::to_string(crop.h)});
      runProgram({"vips", "recomb", work + "/cropped.v", target, work + "/colour.mat"});
    } else {
      runProgram({"vips", "copy", in, target});
    }
    jpegs.push_back(jpeg);
  }
  if (format == "pdf") {
    std::vector<std::string> argv{"img2pdf"};
    argv.insert(argv.end(), jpegs.begin(), jpegs.end());
    argv.insert(argv.end(), {"-o", outDir + "/Bench.pdf"});
    runProgram(argv);
  }
}

void clearFolder(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string spread(const std::vector<double>& v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f-%.2f", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Sizes sizes;
  bool smoke = false;
  int runs = 3;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "--child") {
    if (args.size() >= 5 && args[4] == "--smoke") sizes = {248, 351, 6, 30};
    return childSave(args[1], args[2], args[3], sizes);
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--smoke") smoke = true;
    else if (args[i] == "--runs" && i + 1 < args.size()) runs = std::max(1, std::atoi(args[++i].c_str()));
  }
  if (smoke) sizes = {248, 351, 6, 30}, runs = 1;
  // A smoke run without the peers (they are benchmark packages) checks ours alone.
  bool peers = true;
  for (const char* tool : {"vips", "img2pdf"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "%s is missing (scripts/setup scripts/bench-packages.txt installs it)\n", tool);
      if (!smoke) return 2;
      peers = false;
    }
  testsupport::TempHome home;
  const std::string root = home.root();
  const std::string pagesDir = root + "/pages", out = root + "/out", work = root + "/work", sane = root + "/sane";
  for (const auto& d : {pagesDir, out, work, sane}) fs::create_directories(d);
  // No scanner is looked for.
  std::ofstream(sane + "/dll.conf") << "";
  ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
  {
    imaging::Image picture = fixedPicture(sizes);
    imaging::WriteOptions options;
    options.tiffCompression = imaging::TiffCompression::None;  // as pages come from the scanner
    if (!imaging::writeImage(pagesDir + "/page0.tiff", picture, options)) return 2;
    // One file under thirty names: the same picture, no thirty copies on disk.
    for (int i = 1; i < sizes.pages; ++i)
      fs::create_hard_link(pagesDir + "/page0.tiff", pagesDir + "/page" + std::to_string(i) + ".tiff");
  }
  const double rawMB = double(sizes.width) * sizes.height * 3 / 1e6;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;

  struct Figures {
    std::vector<double> ours, peer, gaps, peaksMB, openingMB;
  };
  Figures figures[2];
  const char* formats[2] = {"pdf", "jpeg"};
  for (int round = -1; round < runs; ++round) {  // round -1 warms up
    for (int f = 0; f < 2; ++f) {
      clearFolder(out);
      std::vector<std::string> childArgs{self, "--child", formats[f], pagesDir, out};
      if (smoke) childArgs.push_back("--smoke");
      Outcome child = runProgram(childArgs, true);
      double seconds = 0, gap = 0;
      long saveKB = 0, openedKB = 0;
      if (std::sscanf(child.output.c_str(), "%lf %lf %ld %ld", &seconds, &gap, &saveKB, &openedKB) != 4) {
        std::fprintf(stderr, "the save printed nothing\n");
        return 2;
      }
      const std::size_t files = std::distance(fs::directory_iterator(out), fs::directory_iterator());
      if (files != (f == 0 ? 1u : std::size_t(sizes.pages))) {
        std::fprintf(stderr, "our save left %zu files\n", files);
        return 2;
      }
      clearFolder(out);
      clearFolder(work);
      const auto start = Clock::now();
      if (peers) peerSave(formats[f], pagesDir, out, work, sizes);
      const double peer = peers ? std::chrono::duration<double>(Clock::now() - start).count() : seconds;
      if (round < 0) continue;
      figures[f].ours.push_back(seconds);
      figures[f].peer.push_back(peer);
      figures[f].gaps.push_back(gap);
      figures[f].peaksMB.push_back(saveKB * 1024 / 1e6);
      figures[f].openingMB.push_back(openedKB * 1024 / 1e6);
    }
  }
  const double memoryGoalMB = 4 * rawMB + 150;
  std::printf("%d pages of %dx%d at %.0f dpi (raw page %.1f MB), %d edited, %d runs each\n", sizes.pages, sizes.width,
              sizes.height, sizes.dpi, rawMB, (sizes.pages + 2) / 3, runs);
  if (!peers) std::printf("  vips or img2pdf is missing: ours stands in for them\n");
  auto goal = [&](const char* g) { return smoke ? std::string() : std::string(" (goal <= ") + g + ")"; };
  for (int f = 0; f < 2; ++f) {
    const Figures& x = figures[f];
    const char* what = f == 0 ? "one PDF" : "JPEG files";
    std::printf("  %s: ours %s s, vips%s %s s, longest tick gap %s s, peak memory while saving %s MB (opening the pages %s MB)\n",
                what, spread(x.ours).c_str(), f == 0 ? "+img2pdf" : "", spread(x.peer).c_str(), spread(x.gaps).c_str(),
                spread(x.peaksMB).c_str(), spread(x.openingMB).c_str());
    const double ours = median(x.ours), peer = median(x.peer);
    std::printf("lumiro save %d pages as %s: %.2f s vs %s %.2f s = %.2fx%s\n", sizes.pages, what, ours,
                f == 0 ? "vips+img2pdf" : "vips", peer, ours / peer, goal("1.2").c_str());
    const double peak = *std::max_element(x.peaksMB.begin(), x.peaksMB.end());
    std::printf("lumiro save peak memory, %s: %.0f MB vs 4 raw pages + 150 MB %.0f MB = %.2fx%s\n", what, peak,
                memoryGoalMB, peak / memoryGoalMB, goal("1.0").c_str());
    const double gap = *std::max_element(x.gaps.begin(), x.gaps.end());
    std::printf("lumiro save longest main loop gap, %s: %.0f ms vs 100 ms = %.2fx%s\n", what, gap * 1000, gap / 0.1,
                goal("1.0").c_str());
  }
  return 0;
}

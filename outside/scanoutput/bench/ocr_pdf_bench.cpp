// The searchable PDF against ocrmypdf on the same page image: an A4 page of
// printed text at 300 dpi, drawn once by this program with Pango at 11 pt in
// two columns under a table, recognised in English with Tesseract's LSTM
// engine on both sides. Runs alternate after a warm-up. Figures: the time of
// one page against ocrmypdf's; the words pdftotext finds in ours against
// those it finds in ocrmypdf's file; four pages in one PDF against four
// times one page (with four or more cores).
//   ocr_pdf_bench [--smoke] [--runs N] [--keep DIR]
// (--smoke: one run, held to no goal; --keep: the page and both PDFs of one
// page are copied into DIR.)
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/run_loop.h"
#include "imaging/image_file.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "testsupport/testsupport.h"

// Draws four test pages, writes them as TIFF files, then times saves through SOMainController and
// runs of ocrmypdf on those files. Everything goes by file name: textPage feeds writeImage, ours
// and runPeer each leave a PDF in one temporary folder, and wordsOf reads these back for the word
// comparison. The page text is pseudo-random but repeatable, because one seed is threaded by
// reference through each sentence call. The array declared here is passed to posix_spawnp, so the
// tools inherit this process's environment. Missed goals do not change the exit status; failed
// saves, failed tools and pages with hardly any text end the run with 2.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Plain lowercase ASCII words, so sentence can capitalise the first byte and wordsOf can fold it
// back. "during" and "lamps" stand twice and are therefore drawn a little more often.
const char* const kWords[] = {
    "the", "harbour", "council", "agreed", "to", "repair", "northern", "bridge", "before", "winter", "engineers",
    "reported", "that", "steel", "cables", "were", "worn", "and", "needed", "replacing", "funding", "came",
    "from", "regional", "budget", "which", "also", "covers", "roads", "schools", "libraries", "residents",
    "asked", "whether", "traffic", "would", "be", "diverted", "during", "works", "officials", "said", "most",
    "lanes", "remain", "open", "at", "night", "crews", "will", "paint", "railings", "inspect", "joints",
    "replace", "lamps", "market", "square", "opens", "every", "saturday", "morning", "with", "fresh", "bread",
    "cheese", "apples", "honey", "flowers", "local", "farmers", "bring", "vegetables", "grown", "nearby",
    "valley", "visitors", "enjoy", "music", "played", "by", "students", "of", "academy", "museum", "shows",
    "maps", "printed", "centuries", "ago", "along", "letters", "written", "sailors", "merchants", "travellers",
    "weather", "forecast", "promises", "clear", "skies", "light", "wind", "temperatures", "rising", "slowly",
    "towards", "weekend", "library", "extends", "hours", "during", "examinations", "quiet", "rooms", "desks",
    "lamps", "available", "booking", "required", "groups", "larger", "than", "four", "people", "railway",
    "timetable", "changes", "next", "month", "earlier", "trains", "connect", "coastal", "towns", "capital"};

// Advances the caller's seed once per word, so successive calls give different text while the same
// starting seed gives the same page. The unsigned arithmetic wraps modulo 2^32 by design.
std::string sentence(std::uint32_t& seed, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the index is taken from bit
    // 8 upwards.
    std::string w = kWords[(seed >> 8) % (sizeof kWords / sizeof *kWords)];
    if (i == 0) w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
    out += (i ? " " : "") + w;
  }
  // Ends in exactly two extra characters, which the table code in textPage relies on when it cuts
  // them off.
  return out + ". ";
}

// One A4 page at 300 dpi, 8-bit gray: a heading, a table of four columns,
// then two columns of 11 pt text.
imaging::Image textPage(std::uint32_t seed) {
  // A4 is 210 x 297 mm: 210 / 25.4 * 300 gives 2480 pixels and 297 / 25.4 * 300 gives 3508. The
  // margin of 180 pixels is 0.6 inch.
  const int w = 2480, h = 3508, margin = 180;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Makes point sizes come out at the page's resolution: 11 pt becomes 11 * 300 / 72, about 46
  // pixels. The layout has to be told of the change to its context, or it may keep measurements
  // made at the old resolution.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 300);
  pango_layout_context_changed(layout);
  // Draws wrapped text with its top left corner at x, y and answers the height it took in pixels,
  // so the caller can move down by it. Widths are given in pixels and scaled to Pango units here.
  auto draw = [&](const std::string& text, const char* font, double x, double y, int width) {
    PangoFontDescription* d = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(layout, &lw, &lh);
    return lh;
  };
  double y = margin;
  y += draw(sentence(seed, 6), "DejaVu Serif Bold 18", margin, y, w - 2 * margin) + 60;
  // The table: a header row and five rows of four cells, ruled.
  const int columns = 4, rows = 6, cellW = (w - 2 * margin) / columns, cellH = 110;
  cairo_set_line_width(cr, 3);
  // Seven horizontal lines enclose six rows, hence <=; the verticals below likewise need five for
  // four columns. All of them gather in one path that a single stroke draws and clears.
  for (int r = 0; r <= rows; ++r) {
    cairo_move_to(cr, margin, y + r * cellH);
    cairo_line_to(cr, margin + columns * cellW, y + r * cellH);
  }
  for (int c = 0; c <= columns; ++c) {
    cairo_move_to(cr, margin + c * cellW, y);
    cairo_line_to(cr, margin + c * cellW, y + rows * cellH);
  }
  cairo_stroke(cr);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      std::string cell = r == 0 ? sentence(seed, 1) : sentence(seed, 2);
      cell.resize(cell.size() - 2);  // no full stop in a cell
      // The last cell of each body row becomes a number from 100 to 999 and one word, such as "417
      // Harbour", so that recognition also meets digits.
      if (r > 0 && c == columns - 1) cell = std::to_string(100 + (seed >> 20) % 900) + " " + cell.substr(0, cell.find(' '));
      // The text is inset by 25 pixels on each side, which keeps it off the ruling: a cell is
      // (2480 - 360) / 4 = 530 wide and its text at most 480.
      draw(cell, r == 0 ? "DejaVu Sans Bold 11" : "DejaVu Sans 11", margin + c * cellW + 25, y + r * cellH + 25, cellW - 50);
    }
  y += rows * cellH + 80;
  // Two columns of paragraphs to the bottom margin.
  const int gap = 90, columnW = (w - 2 * margin - gap) / 2;
  for (int c = 0; c < 2; ++c) {
    std::string text;
    for (int p = 0; p < 7; ++p) {
      // The top three bits of the seed add 0 to 7, so sentences run from 9 to 16 words. The length
      // is worked out before the call starts to advance the seed.
      for (int s = 0; s < 4; ++s) text += sentence(seed, 9 + int(seed >> 29));
      text += "\n";
    }
    PangoFontDescription* d = pango_font_description_from_string("DejaVu Serif 11");
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_width(layout, columnW * PANGO_SCALE);
    // Pango heeds a height limit only while ellipsizing is on, so the two settings go together:
    // text that would run past the bottom margin is cut with an ellipsis.
    pango_layout_set_height(layout, int(h - margin - y) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, text.c_str(), -1);
    cairo_move_to(cr, margin + c * (columnW + gap), y);
    pango_cairo_show_layout(cr, layout);
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  // Cairo asks for a flush before the pixels are read directly, so that pending drawing has
  // reached memory.
  cairo_surface_flush(surface);
  imaging::Image image;
  image.bitmap = *imaging::Bitmap::create(w, h, imaging::PixelFormat::Gray, 8);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int yy = 0; yy < h; ++yy) {
    std::uint8_t* row = image.bitmap.row(yy);
    // A pixel takes four bytes in RGB24, and byte 1 is green on a little-endian machine. The page
    // is drawn in black on white, so one colour channel serves as the gray value. Rows are found
    // by the stride, which may exceed 4 * w.
    for (int x = 0; x < w; ++x) row[x] = data[yy * stride + 4 * x + 1];
  }
  // The data pointer belongs to the surface, so this has to follow the copy.
  cairo_surface_destroy(surface);
  image.properties.dpiWidth = image.properties.dpiHeight = 300;
  return image;
}

// ---- ours

struct Recorder : SOSaveUpdatesDelegate {
  // A plain flag without a lock, polled by the loop in ours, so the callback has to arrive on the
  // thread that runs that loop.
  bool ended = false;
  SOSaveResult result;
  void didEndSave(SOMainController&, const SOSaveResult& r) override {
    ended = true;
    result = r;
  }
};

// Saves the pages as one searchable PDF named `name` in the folder; seconds.
double ours(const std::vector<std::string>& pages, const std::string& folder, const std::string& name) {
  auto controller = SOMainController::create();
  auto recorder = std::make_shared<Recorder>();
  controller->setSaveUpdateDelegate(recorder);
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImagePDF_SearchType},
                                       {kPDFSearch_OCRTextLanguageKey, std::string("en")},
                                       {kPDFSearch_MultiPageKey, true},
                                       {kDestinationFileName, name}});
  // Started after the controller is created and configured, so the figure covers the save alone.
  const auto start = Clock::now();
  controller->initiateSaveOperationForImagesFromURLs(pages, folder);
  // Leaves only once didEndSave has come. Each turn of the run loop is given a limit of 5 ms,
  // after which the flag is looked at again.
  while (!recorder->ended)
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode,
                                         foundation::Date::now().addingTimeInterval(0.005), true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  controller->setSaveUpdateDelegate({});
  // A failed save ends the whole program, so a returned time belongs to a save that reported no
  // error.
  if (recorder->result.saveErrorCode() != 0) {
    std::fprintf(stderr, "our save failed: %s\n",
                 recorder->result.outputError ? recorder->result.outputError->description().c_str() : "");
    std::exit(2);
  }
  return seconds;
}

// ---- the peer and the checks

std::string runProgram(const std::vector<std::string>& argv, double* seconds = nullptr) {
  // Holds pointers into argv's strings, which outlive the spawn; the closing null marks the end of
  // the list for posix_spawnp.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output goes into the pipe, and its error output is discarded so that
  // progress messages do not mix with the figures.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(2);
  }
  // The parent's copy of the write end must be closed before reading, or the read loop would never
  // see the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  std::string output;
  char buffer[4096];
  // Reads to the end before waiting for the child: one that filled the pipe would block, and
  // waiting first would then hang both.
  for (ssize_t n; (n = ::read(pipefd[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Runs from before the spawn until the child is reaped, so the program's own start-up is
  // counted.
  if (seconds) *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(2);
  }
  return output;
}

// Asks for a plain PDF rather than PDF/A, and for English to match the "en" that ours passes.
double runPeer(const std::string& page, const std::string& out) {
  double seconds = 0;
  runProgram({"ocrmypdf", "--output-type", "pdf", "-l", "eng", "--tesseract-oem", "1", "--image-dpi", "300", page, out},
             &seconds);
  return seconds;
}

// Counts words without regard to case, taking each run of letters and digits as one: "Bridge,
// bridge 417" gives bridge 2 and 417 1.
std::map<std::string, int> wordsOf(const std::string& pdf) {
  std::map<std::string, int> words;
  std::string text = runProgram({"pdftotext", pdf, "-"}), word;
  // The added space closes a word that stands at the very end of the text.
  for (char ch : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      word += char(std::tolower(static_cast<unsigned char>(ch)));
    } else if (!word.empty()) {
      ++words[word];
      word.clear();
    }
  }
  return words;
}

// Takes its own copy to sort. Needs at least one value; for an even number it picks the upper of
// the middle two, so 1, 2, 3, 4 gives 3.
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
  bool smoke = false;
  int runs = 3;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  // Stands after the loop so that --smoke wins over --runs in either order.
  if (smoke) runs = 1;
  // A smoke run without ocrmypdf (a benchmark package) checks ours alone.
  bool peer = true;
  // The one absence tolerated is ocrmypdf in a smoke run; pdftotext is needed in both modes, as
  // the checks read our PDF with it.
  for (const char* tool : {"ocrmypdf", "pdftotext"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "%s is missing (scripts/setup scripts/bench-packages.txt installs it)\n", tool);
      if (!smoke || std::strcmp(tool, "ocrmypdf") != 0) return 2;
      peer = false;
    }
  testsupport::TempHome home;
  const std::string dir = home.root() + "/ocr";
  fs::create_directories(dir);
  std::vector<std::string> pages;
  // The seeds 4242, 5219, 6196 and 7173 give four different pages. They are on disk before any
  // timing starts, so drawing them is not measured.
  for (int i = 0; i < 4; ++i) {
    pages.push_back(dir + "/page" + std::to_string(i) + ".tiff");
    if (!imaging::writeImage(pages.back(), textPage(4242 + 977 * i))) return 2;
  }
  std::vector<double> one, theirs, four;
  // File numbers are round + 1: the warm-up leaves one0 and peer0, and the first timed round
  // leaves one1 and peer1, which the word count and --keep use. With at least one run these exist.
  for (int round = -1; round < runs; ++round) {  // round -1 warms up
    const std::string name = "one" + std::to_string(round + 1);
    const double o = ours({pages[0]}, dir, name);
    const std::string theirFile = dir + "/peer" + std::to_string(round + 1) + ".pdf";
    // Without the peer, our PDF is copied under its name and our time is used for both, so the
    // later steps work unchanged and the one-page ratios come out as 1.
    if (!peer) fs::copy_file(dir + "/" + name + ".pdf", theirFile);
    const double p = peer ? runPeer(pages[0], theirFile) : o;
    if (round < 0) continue;
    one.push_back(o);
    theirs.push_back(p);
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (int round = 0; round < runs; ++round) four.push_back(ours(pages, dir, "four" + std::to_string(round)));
  // Each name begins with a slash and is simply appended to the folder, which must already exist
  // because copy_file does not create it.
  if (!keep.empty())
    for (const char* file : {"/page0.tiff", "/one1.pdf", "/peer1.pdf", "/four0.pdf"})
      fs::copy_file(dir + file, keep + file, fs::copy_options::overwrite_existing);
  auto ourWords = wordsOf(dir + "/one1.pdf"), peerWords = wordsOf(dir + "/peer1.pdf");
  int found = 0, total = 0;
  for (const auto& [word, count] : peerWords) {
    total += count;
    auto it = ourWords.find(word);
    // Repeats count up to the number in the peer's file: if it has "the" five times, three in ours
    // score 3 and seven score 5. Words found only in ours are ignored.
    if (it != ourWords.end()) found += std::min(count, it->second);
  }
  for (int n = 1; n <= 4; ++n) {
    const std::string page = std::to_string(n);
    // Looks at each page by itself, so that one page without its text layer cannot hide behind the
    // other three.
    if (runProgram({"pdftotext", "-f", page, "-l", page, dir + "/four0.pdf", "-"}).size() < 1000) {
      std::fprintf(stderr, "page %d of the four-page PDF holds no text\n", n);
      return 2;
    }
  }
  // Yields a label for the printed line and tests no figure; it is empty in a smoke run or when
  // the condition for the goal does not hold.
  auto goal = [&](const char* g, bool holds = true) {
    return smoke || !holds ? std::string() : std::string(" (goal ") + g + ")";
  };
  std::printf("A4 text page at 300 dpi, 11 pt, two columns and a table; %d runs each; %u cores\n", runs, cores);
  if (!peer) std::printf("  ocrmypdf is missing: ours stands in for it\n");
  std::printf("  one page: ours %s s, ocrmypdf %s s; four pages: ours %s s\n", spread(one).c_str(),
              spread(theirs).c_str(), spread(four).c_str());
  const double o = median(one), p = median(theirs), f = median(four);
  std::printf("searchable PDF, one page: %.2f s vs ocrmypdf %.2f s = %.2fx%s\n", o, p, o / p, goal("<= 1.0").c_str());
  std::printf("searchable PDF words found: %d vs ocrmypdf's %d = %.3fx%s\n", found, total, double(found) / total,
              goal(">= 0.98").c_str());
  // With 4 s for one page and 8 s for four, this prints 8 / 16 = 0.50x, just within the goal. The
  // goal is shown only from four cores up, since it depends on pages being worked on side by side.
  std::printf("searchable PDF, four pages in one: %.2f s vs 4 x one page %.2f s = %.2fx%s\n", f, 4 * o, f / (4 * o),
              goal("<= 0.5", cores >= 4).c_str());
  return 0;
}

// A program the crash-restore tests start and kill. Its cache folder is its
// own (named after this program), in the XDG cache folder it is given.
//   cache_probe write FILE...   pages of the files, the first moved to the
//                               end, written every 5 s on an auto-advancing
//                               clock with a new exposure (1, 2, ...) for
//                               every page before each write, until killed
//   cache_probe restore         prints "offer yes|no", then one line per
//                               restored page: its file and exposure
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/url.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"

namespace {

void say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) return;
}

int write(const std::vector<std::string>& files) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now(), true);
  foundation::setCurrentClock(clock);
  auto list = std::make_shared<SCScanDocumentManager>();
  std::vector<std::shared_ptr<SCScanDocument>> pages;
  for (const auto& file : files)
    if (auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(file))) pages.push_back(page);
  list->addDocuments(pages);
  list->moveDocumentsAtIndexes(foundation::IndexSet{0}, pages.size());
  auto cache = SCCacheManager::sharedCacheManager();
  auto loop = foundation::RunLoop::main();
  for (int round = 1;; ++round) {
    for (const auto& page : pages) page->colorAdjustmentSettings()->setExposureValue(round);
    loop->runUntil(clock->now().addingTimeInterval(5.0));
    cache->waitUntilWritesAreFinished();
    if (round == 1) say("ready");
  }
}

int restore() {
  auto list = std::make_shared<SCScanDocumentManager>();
  const bool offer = list->canRestoreToPreviousState();
  say(std::string("offer ") + (offer ? "yes" : "no"));
  if (!offer) return 0;
  list->restoreToPreviousState();
  for (const auto& page : list->scanDocuments())
    say(page->originalImage()->URL()->path() + " " +
        std::to_string(static_cast<int>(page->colorAdjustmentSettings()->exposureValue())));
  list->cancelCrashRestore();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "write") return write(std::vector<std::string>(argv + 2, argv + argc));
  if (argc == 2 && std::string(argv[1]) == "restore") return restore();
  std::fprintf(stderr, "usage: cache_probe write FILE... | restore\n");
  return 2;
}

// Recovery of the pages of interrupted scans.
#include "scanhandler/SHScanSessionRecovery.h"

#include <sys/stat.h>

#include <filesystem>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "foundation/url.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPScanSession.h"
#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "scanhandler/SHStatusReporter.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"

namespace {

std::string localized(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key); }

// How long the recovery waits for the save of one session's pages.
constexpr double kSaveTimeLimit = 600;

// A moved page gets the modes of a file the user saved (it was private to
// the scan's folder).
void giveSavedModes(const std::string& path) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0644 & ~mask);
}

// The task's folder when it still takes files, else the default Pictures
// folder (made when missing).
std::string destinationFor(const foundation::Dictionary& info) {
  auto& fm = foundation::FileManager::defaultManager();
  std::string folder = info.get(kSHSessionDestinationKey).stringValue();
  if (!folder.empty() && fm.isDirectory(folder) && fm.isWritableFile(folder)) return folder;
  std::string pictures = foundation::standard_paths::picturesDirectory();
  if (!pictures.empty() && !fm.isDirectory(pictures)) fm.createDirectory(pictures, true);
  return pictures;
}

// Moves the page into the folder under its own name, or the first free
// "<name> <n>" beside it.
bool movePage(const std::string& page, const std::string& folder, std::string* moved, foundation::Error* error) {
  auto& fm = foundation::FileManager::defaultManager();
  std::filesystem::path name(page);
  std::string stem = name.stem().string(), ext = name.extension().string();
  for (int n = 0; n < 1000; ++n) {
    std::string target = folder + "/" + (n == 0 ? stem : foundation::format("%@ %@", stem, n)) + ext;
    if (fm.fileExists(target) || fm.isSymbolicLink(target)) continue;
    foundation::Error e;
    if (fm.moveItem(page, target, &e)) {
      *moved = target;
      return true;
    }
    if (fm.fileExists(target)) continue;  // taken meanwhile
    foundation::setError(error, e);
    return false;
  }
  foundation::setError(error, foundation::fileError(EEXIST, folder, false));
  return false;
}

// Saves the pages as the task saves them (its format, combined or not, and
// the modes of a saved file) into the folder, through the output framework;
// waits for the save, within a bound. The files written, or nothing when the
// save failed (the pages then stay as they are).
class RecoverySave : public SOSaveUpdatesDelegate, public SOMainControllerDelegate {
 public:
  std::optional<SOSaveResult> result;
  void didEndSave(SOMainController&, const SOSaveResult& r) override { result = r; }
  // Nobody is there to answer an alert: the report says it.
  std::optional<bool> outputManagerControllerShouldSuppressAlerts(SOMainController&) override { return true; }
};

std::optional<std::vector<std::string>> saveAsTheTaskDoes(const std::vector<std::string>& pages,
                                                          const std::string& folder,
                                                          const foundation::Dictionary& output) {
  auto controller = SOMainController::create();
  auto save = std::make_shared<RecoverySave>();
  controller->setSaveUpdateDelegate(save);
  controller->setDelegate(save);
  controller->setParametersDictionary(output);
  controller->initiateSaveOperationForImagesFromURLs(pages, folder);
  const auto deadline = foundation::Date::now().addingTimeInterval(kSaveTimeLimit);
  while (!save->result && foundation::Date::now() < deadline)
    foundation::RunLoop::current()->runMode(foundation::kDefaultRunLoopMode,
                                            foundation::Date::now().addingTimeInterval(0.1));
  controller->setSaveUpdateDelegate({});
  controller->setDelegate({});
  if (!save->result || save->result->outputError) return std::nullopt;
  const std::int64_t code = save->result->saveErrorCode();
  if (code != kSOMSaveSucceeded) return std::nullopt;
  return save->result->finalSavedPaths();
}

void report(const foundation::Dictionary& info, const std::string& status, std::int64_t severity,
            const std::string& reason) {
  auto deviceURL = foundation::Url::fromString(info.get(kSHSessionDeviceURLKey).stringValue());
  if (!deviceURL) return;
  std::optional<std::string> action, serial;
  if (const std::string* a = info.get(kSHSessionActionIDKey).string()) action = *a;
  if (const std::string* s = info.get(kSHSessionSerialNumberKey).string(); s && !s->empty()) serial = *s;
  if (auto reporter = SHStatusReporter::statusReporterForDeviceURL(*deviceURL, action, serial))
    reporter->reportStatus(status, severity, reason);
}

}  // namespace

SHScanSessionRecovery::Outcome SHScanSessionRecovery::recoverAbandonedScanSessions(const std::string& owner) {
  Outcome outcome;
  for (const auto& session : SCPScanSession::abandonedSessions(owner)) {
    ++outcome.sessions;
    const foundation::Dictionary& info = session->info();
    std::string folder;
    std::size_t recovered = 0, kept = 0;
    foundation::Error problem;
    std::vector<std::string> whole;
    for (const std::string& page : session->pageFiles()) {
      // A page that does not read as an image was never finished (an empty
      // name the scan had taken): it is not delivered.
      if (!imaging::readImageProperties(page)) {
        std::filesystem::remove(page);
        ++outcome.discarded;
        continue;
      }
      whole.push_back(page);
    }
    if (!whole.empty()) folder = destinationFor(info);
    // As the task saves them; else (an older scan's folder, or a save that
    // failed) the pages themselves go there.
    const foundation::Dictionary* output = info.get(kSHSessionOutputPresetKey).dictionary();
    if (!whole.empty() && !folder.empty() && output) {
      if (auto saved = saveAsTheTaskDoes(whole, folder, *output)) {
        for (const auto& page : whole) std::filesystem::remove(page);
        for (const auto& file : *saved) SSLog(7, "Tolvane: Recovered pages saved as '%@'", file);
        recovered = whole.size();
        whole.clear();
      }
    }
    for (const std::string& page : whole) {
      std::string moved;
      if (!folder.empty() && movePage(page, folder, &moved, &problem)) {
        giveSavedModes(moved);
        SSLog(7, "Tolvane: Recovered the page '%@' as '%@'", page, moved);
        ++recovered;
      } else {
        ++kept;
      }
    }
    outcome.recovered += recovered;
    outcome.kept += kept;
    if (kept == 0) session->removeIfEmpty();
    if (recovered > 0) {
      SSLog(4, "Tolvane: %@ page(s) of an interrupted scan were saved in '%@'", recovered, folder);
      report(info, localized("Scan interrupted"), 1,
             foundation::format(localized("%@ scanned page(s) of an interrupted scan were saved in \"%@\"."),
                                recovered, folder));
    }
    if (kept > 0) {
      SSLog(3, "Tolvane: %@ page(s) of an interrupted scan stay in '%@': %@", kept, session->directory(),
            problem.localizedDescription());
      // Pages that cannot reach a folder now are a save that failed again.
      report(info, localized("The scanned pages could not be saved"), 0,
             foundation::format(localized("%@ scanned page(s) could not be saved in \"%@\" (%@). They are kept in \"%@\"."),
                                kept, folder.empty() ? destinationFor(info) : folder, problem.localizedDescription(),
                                session->directory()));
    }
    if (recovered == 0 && kept == 0) SSLog(7, "Tolvane: Removed the empty scan session '%@'", session->directory());
  }
  return outcome;
}

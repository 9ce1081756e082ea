// Recovery of the pages of interrupted scans.
#include "scanhandler/SHScanSessionRecovery.h"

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
#include "scanhandler/SHStatusReporter.h"

namespace {

std::string localized(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key); }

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
    for (const std::string& page : session->pageFiles()) {
      // A page that does not read as an image was never finished (an empty
      // name the scan had taken): it is not delivered.
      if (!imaging::readImageProperties(page)) {
        std::filesystem::remove(page);
        ++outcome.discarded;
        continue;
      }
      if (folder.empty()) folder = destinationFor(info);
      std::string moved;
      if (!folder.empty() && movePage(page, folder, &moved, &problem)) {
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

// One save of the output controller, on its queue: the pages of the
// providers written one at a time in the chosen format, each file under a
// temporary name first and then linked under the first free name, with
// progress after every page and a cancel asked for between pages.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"
#include "scanoutput/SOImageProviderFactory.h"

namespace scanoutput_detail {

// What a writer asks between pages and tells after each.
struct PageHooks {
  std::function<bool()> cancelled;       // true: stop before the next page
  std::function<void()> pageDone;        // one more page is in its file
  bool isCancelled() const { return cancelled && cancelled(); }
  void done() const {
    if (pageDone) pageDone();
  }
};

struct SaveJob {
  std::vector<std::shared_ptr<SOImageProvider>> providers;
  std::string directory;
  foundation::Dictionary parameters;
  PageHooks hooks;
};

struct SaveOutcome {
  bool ok = false;
  bool cancelled = false;       // nothing is left of the save: no file, no temporary
  std::vector<std::string> written;
  foundation::Error error;      // when not ok and not cancelled
};

SaveOutcome runSave(const SaveJob& job);

// An error of the framework's domain with its description.
foundation::Error outputError(std::int64_t code, const std::string& text,
                              std::shared_ptr<const foundation::Error> underlying = nullptr);

// A temporary name in the folder for a file that will become `base.ext`.
std::string temporaryPath(const std::string& directory, const std::string& ext);

}  // namespace scanoutput_detail

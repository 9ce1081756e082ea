// Loading the CUPS client library and finding its functions.
#include "appkit/detail/cups_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "appkit/errors.h"
#include "foundation/user_defaults.h"

namespace appkit::detail {

// Opens the CUPS client library that the user's setting names and fills a table of function
// pointers from it. load() keeps complete libraries by path, so the same setting gives the same
// object again and a changed setting opens another. Failures are reported through the error and
// are not kept, so the next call tries afresh.
std::string CupsLibrary::libraryPath() {
  auto setting = foundation::UserDefaults::standard().stringForKey(kLibraryPathKey);
  return setting && !setting->empty() ? *setting : "libcups.so.2";
}

std::shared_ptr<CupsLibrary> CupsLibrary::load(foundation::Error* error) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<CupsLibrary>> loaded;
  const std::string path = libraryPath();
  // Held through the opening and the lookups, so two threads asking for the same path cannot both
  // load it.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(path); it != loaded.end()) return it->second;

  auto unavailable = [&](const std::string& why) {
    foundation::setError(error, appkitError(kPrintingUnavailableError,
                                            "Printing is not available: the CUPS library \"" + path +
                                                "\" could not be loaded (" + why + ")."));
    return nullptr;
  };
  // Clears any older message, so that the dlerror() below speaks of this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved functions fail here rather than at a first call; RTLD_LOCAL keeps
  // the library's names from resolving symbols of libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return unavailable(why ? why : "unknown reason");
  }
  auto library = std::make_shared<CupsLibrary>();
  library->path_ = path;
  std::string missing;
  auto find = [&](auto& function, const char* name) {
    // The cast takes its type from the member, so nothing checks the header's signature against
    // the real function. Only the first missing name is kept for the message.
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    if (!function && missing.empty()) missing = name;
  };
  find(library->getDests, "cupsGetDests");
  find(library->freeDests, "cupsFreeDests");
  find(library->getDefault, "cupsGetDefault");
  find(library->getDest, "cupsGetDest");
  find(library->getDestWithURI, "cupsGetDestWithURI");
  find(library->connectDest, "cupsConnectDest");
  find(library->httpClose, "httpClose");
  find(library->copyDestInfo, "cupsCopyDestInfo");
  find(library->freeDestInfo, "cupsFreeDestInfo");
  find(library->getDestMediaDefault, "cupsGetDestMediaDefault");
  find(library->createDestJob, "cupsCreateDestJob");
  find(library->startDestDocument, "cupsStartDestDocument");
  find(library->writeRequestData, "cupsWriteRequestData");
  find(library->finishDestDocument, "cupsFinishDestDocument");
  find(library->cancelDestJob, "cupsCancelDestJob");
  find(library->addOption, "cupsAddOption");
  find(library->freeOptions, "cupsFreeOptions");
  find(library->lastErrorString, "cupsLastErrorString");
  if (!missing.empty()) {
    // Not the library we need; the handle stays open, as libraries may not
    // be safe to unload.
    return unavailable("it has no function " + missing);
  }
  loaded[path] = library;
  return library;
}

}  // namespace appkit::detail

// The CUPS client library, loaded at run time with dlopen (the path is the
// setting "CUPSLibraryPath", "libcups.so.2" by default): the functions the
// printer destinations call, declared here by their documented C signatures.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/error.h"

namespace appkit::detail {

// The library's public structures, as its API documents them.
struct CupsOption {
  char* name;
  char* value;
};
struct CupsDest {
  char* name;
  char* instance;
  int isDefault;
  int optionCount;
  CupsOption* options;
};
struct CupsSize {
  char media[128];
  int width, length, bottom, left, right, top;  // hundredths of millimetres
};

// Status values the calls answer (ipp_status_t and http_status_t).
inline constexpr int kIppStatusOkLimit = 0x00ff;  // up to this: success
inline constexpr int kHttpStatusContinue = 100;
inline constexpr int kHttpStatusOk = 200;
// cupsConnectDest: connect to the device itself rather than to a server.
inline constexpr unsigned kCupsDestFlagsDevice = 0x80;

using HttpConnection = void;  // http_t
using DestInfo = void;        // cups_dinfo_t

// Contract.
// - load() gives the library of the path the setting names now; a path is
//   opened once per process and never closed (the library keeps threads
//   and handlers of its own).
// - Every function below is present in a loaded library; a library that
//   lacks one counts as not loaded.
class CupsLibrary {
 public:
  static std::shared_ptr<CupsLibrary> load(foundation::Error* error = nullptr);
  static std::string libraryPath();
  // The key of the setting in the program's user defaults.
  static constexpr const char* kLibraryPathKey = "CUPSLibraryPath";

  int (*getDests)(CupsDest** dests) = nullptr;
  void (*freeDests)(int count, CupsDest* dests) = nullptr;
  const char* (*getDefault)() = nullptr;
  CupsDest* (*getDest)(const char* name, const char* instance, int count, CupsDest* dests) = nullptr;
  CupsDest* (*getDestWithURI)(const char* name, const char* uri) = nullptr;
  HttpConnection* (*connectDest)(CupsDest* dest, unsigned flags, int msec, int* cancel, char* resource,
                                 std::size_t resourceSize, void* callback, void* userData) = nullptr;
  void (*httpClose)(HttpConnection* http) = nullptr;
  DestInfo* (*copyDestInfo)(HttpConnection* http, CupsDest* dest) = nullptr;
  void (*freeDestInfo)(DestInfo* info) = nullptr;
  int (*getDestMediaDefault)(HttpConnection* http, CupsDest* dest, DestInfo* info, unsigned flags,
                             CupsSize* size) = nullptr;
  int (*createDestJob)(HttpConnection* http, CupsDest* dest, DestInfo* info, int* jobId, const char* title,
                       int optionCount, CupsOption* options) = nullptr;
  int (*startDestDocument)(HttpConnection* http, CupsDest* dest, DestInfo* info, int jobId, const char* documentName,
                           const char* format, int optionCount, CupsOption* options, int lastDocument) = nullptr;
  int (*writeRequestData)(HttpConnection* http, const char* buffer, std::size_t length) = nullptr;
  int (*finishDestDocument)(HttpConnection* http, CupsDest* dest, DestInfo* info) = nullptr;
  int (*cancelDestJob)(HttpConnection* http, CupsDest* dest, int jobId) = nullptr;
  int (*addOption)(const char* name, const char* value, int count, CupsOption** options) = nullptr;
  void (*freeOptions)(int count, CupsOption* options) = nullptr;
  const char* (*lastErrorString)() = nullptr;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace appkit::detail

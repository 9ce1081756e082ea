#include "core/runtime/detail/DMStandardFolders.h"

#include "foundation/standard_paths.h"

std::string DMSystemPath(const std::string& path) { return foundation::standard_paths::systemPath(path); }

std::string DMUserLogsDirectory() { return foundation::standard_paths::logsDirectory(); }

// Reads argv[0] from /proc/self/cmdline, which keeps the whole program name.
#include "core/runtime/DMProcessName.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

std::string DMProcessName() {
  std::string first;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0) first.assign(buffer, strnlen(buffer, static_cast<std::size_t>(n)));
  }
  if (first.empty() && program_invocation_name) first = program_invocation_name;
  std::size_t slash = first.rfind('/');
  if (slash != std::string::npos) first.erase(0, slash + 1);
  return first.empty() ? std::string("unknown") : first;
}

// Harrowel's launcher: Harrowel uses the device-model umbrella as a weakly
// linked framework would be used. Without the umbrella (or without its
// ADMCoreFactory) it ends at once with exit status 1; otherwise it loads
// Harrowel's program, which links the umbrella, from beside itself and runs
// it. The umbrella is looked for in the framework bundle that the setting
// QX_DEVICEMODEL_FRAMEWORK names, else in the build's.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kFrameworkSetting = "QX_DEVICEMODEL_FRAMEWORK";
// ADMCoreFactory::newEventMonitorFactory(), as the umbrella exports it.
constexpr const char* kCoreFactorySymbol = "_ZN14ADMCoreFactory22newEventMonitorFactoryEv";
constexpr const char* kProgramModule = "HarrowelHandler.so";
constexpr const char* kProgramEntry = "TVKLegacyScanEventHandlerMain";

int fail(const std::string& what) {
  std::fprintf(stderr, "Harrowel: %s\n", what.c_str());
  return 1;
}

std::string ownFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string self(path, static_cast<std::size_t>(length));
  return self.substr(0, self.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  const char* given = std::getenv(kFrameworkSetting);
  const std::string framework = given && *given ? given : QX_DEVICEMODEL_FRAMEWORK_DEFAULT;
  void* umbrella = ::dlopen((framework + "/Contents/MacOS/QXDeviceModel").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!umbrella || !::dlsym(umbrella, kCoreFactorySymbol))
    return fail("the device-model umbrella is not available at " + framework + ".");
  const std::string folder = ownFolder();
  void* program = folder.empty() ? nullptr : ::dlopen((folder + "/" + kProgramModule).c_str(), RTLD_NOW);
  if (!program) return fail(std::string("cannot load its program: ") + ::dlerror());
  auto entry = reinterpret_cast<int (*)(int, char**)>(::dlsym(program, kProgramEntry));
  if (!entry) return fail("its program has no entry.");
  return entry(argc, argv);
}

// Device pictures, from the library's bundle and the fetched pictures.
#include "utilityhost/TVKDeviceImageTool.h"

#include <cctype>
#include <cstdlib>

#include "foundation/bundle.h"
#include "foundation/checked_file.h"
#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"

namespace {

// Pictures larger than this are no pictures of ours.
constexpr std::size_t kMaxPictureBytes = 8u << 20;

// Its address lies in this library's own code, which is what lets localImagesFolder find the
// library's bundle rather than the host application's.
void anchor() {}

std::shared_ptr<appkit::Image> readPicture(const std::string& path, const std::string& name) {
  auto bytes = foundation::readCheckedFile(path, kMaxPictureBytes);
  // A file that can't be read and bytes that are no image both end as nullptr; callers get no
  // reason.
  if (!bytes) return nullptr;
  auto image = appkit::Image::imageWithData(*bytes);
  if (image) image->setName(name);
  return image;
}

}  // namespace

std::shared_ptr<TVKDeviceImageTool> TVKDeviceImageTool::sharedTool() {
  // Lives as long as the process: its named pictures must not go after the
  // image names they are registered under (another library's static).
  static auto* tool = new std::shared_ptr<TVKDeviceImageTool>(std::make_shared<TVKDeviceImageTool>());
  return *tool;
}

std::optional<std::string> TVKDeviceImageTool::fileNameForModel(const std::string& modelName) {
  std::string name;
  // Works byte by byte, so "QX/T500" gives "QX_T500.png", and in the C locale a two-byte UTF-8
  // letter becomes two underscores.
  for (unsigned char c : modelName)
    name += (std::isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
  // No hidden file, and nothing that is only dots.
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // Reached after leading dots are dropped: "..." ends empty and gives nothing, while "..a" gives
  // "a.png". The limit counts bytes without the extension.
  if (name.empty() || name.size() > 200) return std::nullopt;
  return name + ".png";
}

std::string TVKDeviceImageTool::localImagesFolder() {
  auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&anchor));
  return (bundle ? bundle->resourcePath() : std::string(".")) + "/DeviceImages";
}

std::string TVKDeviceImageTool::fetchedImagesFolder() {
  // A variable that is set but empty counts as not set.
  if (const char* given = std::getenv(kTVKDeviceImagesPathVariable); given && *given) return given;
  return foundation::standard_paths::applicationSupportDirectory() + "/com.qx.utility/DeviceImages";
}

std::shared_ptr<appkit::Image> TVKDeviceImageTool::cachedImage(const std::string& name, const std::string& path) {
  // The lock stays held while the file is read, so two callers asking for the same name can't both
  // load it.
  std::lock_guard guard(lock_);
  auto known = images_.find(name);
  if (known != images_.end()) return known->second;
  auto image = readPicture(path, name);
  // A failed read is stored too, as nullptr, so a missing file is not tried again and one added
  // later is not seen.
  images_[name] = image;
  return image;
}

std::shared_ptr<appkit::Image> TVKDeviceImageTool::localIconForModel(const std::optional<std::string>& modelName) {
  if (!modelName) return nullptr;
  auto file = fileNameForModel(*modelName);
  // A model called "Generic" would land on the generic picture's file, so it gets nothing here;
  // genericIcon hands that picture out.
  if (!file || *file == "Generic.png") return nullptr;
  return cachedImage("DeviceImage:" + *modelName, localImagesFolder() + "/" + *file);
}

std::shared_ptr<appkit::Image> TVKDeviceImageTool::genericIcon() {
  return cachedImage("DeviceImage:Generic", localImagesFolder() + "/Generic.png");
}

void TVKDeviceImageTool::requestIconForModel(const std::optional<std::string>& modelName,
                                             const std::shared_ptr<foundation::Object>& target, Completion didFinish) {
  if (!target || !didFinish) return;
  std::uint64_t id;
  {
    // The request is entered before the work is queued, so both the answer and a cancel can find
    // it. A target may have several requests open, each under its own id.
    std::lock_guard guard(lock_);
    id = nextRequest_++;
    requests_[id] = Request{target, std::move(didFinish)};
    requestsByTarget_.emplace(target.get(), id);
  }
  std::optional<std::string> path;
  if (modelName)
    if (auto file = fileNameForModel(*modelName)) path = fetchedImagesFolder() + "/" + *file;
  std::weak_ptr<TVKDeviceImageTool> weakTool = sharedTool();
  const std::string name = "DeviceImage:" + modelName.value_or("");
  foundation::DispatchQueue::global()->async([weakTool, id, path, name] {
    // Without a usable file name nothing is read, but the target is still answered, with nullptr.
    std::shared_ptr<appkit::Image> image = path ? readPicture(*path, name) : nullptr;
    foundation::RunLoop::main()->perform([weakTool, id, image] {
      auto tool = weakTool.lock();
      if (!tool) return;
      Request request;
      {
        std::lock_guard guard(tool->lock_);
        auto found = tool->requests_.find(id);
        // cancelRequestForTarget removes the entry and leaves the background read running; the
        // missing id is what silences the answer here.
        if (found == tool->requests_.end()) return;  // cancelled
        request = std::move(found->second);
        tool->requests_.erase(found);
        // Searched by id, because the weak target may be gone by now and can't give back its key.
        for (auto it = tool->requestsByTarget_.begin(); it != tool->requestsByTarget_.end(); ++it)
          if (it->second == id) {
            tool->requestsByTarget_.erase(it);
            break;
          }
      }
      // Called with the lock released: the completion may then call into the tool again, which
      // would deadlock on this non-recursive mutex otherwise.
      if (auto target = request.target.lock()) request.didFinish(*target, image);
    });
  });
}

// The pointer is only compared as a key and never followed, so a target may pass itself while it
// is being destroyed.
void TVKDeviceImageTool::cancelRequestForTarget(const void* target) {
  std::lock_guard guard(lock_);
  auto [first, last] = requestsByTarget_.equal_range(target);
  for (auto it = first; it != last; ++it) requests_.erase(it->second);
  requestsByTarget_.erase(first, last);
}

std::size_t TVKDeviceImageTool::pendingRequestCount() const {
  std::lock_guard guard(lock_);
  // A request leaves the count just before its completion runs, so a completion doesn't count
  // itself.
  return requests_.size();
}

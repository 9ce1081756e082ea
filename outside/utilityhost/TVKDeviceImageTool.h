// Pictures of devices: the host library's own pictures by model and its
// generic picture, and pictures asked for by model from the folder where
// device pictures are fetched to, answered later on the main run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "appkit/image.h"
#include "foundation/key_value.h"

// The setting (environment) naming the folder of fetched device pictures;
// without it, "com.qx.utility/DeviceImages" in Application Support.
inline constexpr const char* kTVKDeviceImagesPathVariable = "QX_TVK_DEVICE_IMAGES_PATH";

// Contract.
// - Pictures are PNG files named after the model ("QX Plotwell T500.png";
//   characters other than letters, digits, blanks, ".", "-" and "_" become
//   "_"), the host library's own in its Resources/DeviceImages, with
//   "Generic.png" there as the generic picture. Each picture is read once
//   and named "DeviceImage:<model>" ("DeviceImage:Generic").
// - A request reads the fetched picture on a background queue and answers
//   its target once, on the main run loop, with the picture or nothing. The
//   target is held weakly: a target that is gone, or whose requests were
//   cancelled, is not called.
class TVKDeviceImageTool {
 public:
  using Completion = std::function<void(foundation::Object& target, const std::shared_ptr<appkit::Image>& icon)>;

  static std::shared_ptr<TVKDeviceImageTool> sharedTool();

  // The host library's picture of the model; nothing when it has none.
  std::shared_ptr<appkit::Image> localIconForModel(const std::optional<std::string>& modelName);
  std::shared_ptr<appkit::Image> genericIcon();
  // didFinish(target, picture) later, on the main run loop.
  void requestIconForModel(const std::optional<std::string>& modelName, const std::shared_ptr<foundation::Object>& target,
                           Completion didFinish);
  void cancelRequestForTarget(const void* target);
  // How many requests wait for their answer.
  std::size_t pendingRequestCount() const;

  // The file name of a model's picture; nothing for a name that gives none.
  static std::optional<std::string> fileNameForModel(const std::string& modelName);
  // The folders: the library's own pictures, and the fetched ones.
  static std::string localImagesFolder();
  static std::string fetchedImagesFolder();

 private:
  std::shared_ptr<appkit::Image> cachedImage(const std::string& name, const std::string& path);

  struct Request {
    std::weak_ptr<foundation::Object> target;
    Completion didFinish;
  };
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<appkit::Image>> images_;  // by name, nullptr for none
  std::multimap<const void*, std::uint64_t> requestsByTarget_;
  std::map<std::uint64_t, Request> requests_;
  std::uint64_t nextRequest_ = 1;
};

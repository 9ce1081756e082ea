// One destination folder of the save sheet, tracked on disk: the file
// coordinator tells it when the folder is renamed or moved (its URL follows)
// and when it is deleted (it turns invalid, which observers of "valid" see).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/file_coordinator.h"
#include "foundation/key_value.h"
#include "foundation/url.h"

namespace appkit {
class Image;
}
namespace foundation {
class OperationQueue;
}

// Contract.
// - Made, observed and released on the main thread; the coordinator's calls
//   arrive on the presenter's own queue and change it on the main queue.
// - presenterWithURL starts security-scoped access for the URL it is given
//   and the presenter ends it for that same URL when it goes away.
class SCFilePresenter : public foundation::Object, public foundation::FilePresenter {
 public:
  // Nothing for no URL or one that is not a file URL.
  static std::shared_ptr<SCFilePresenter> presenterWithURL(const std::optional<foundation::Url>& url);
  ~SCFilePresenter() override;

  // The folder, with symbolic links resolved and standardised.
  const foundation::Url& URL() const { return URL_; }
  void setURL(const foundation::Url& url);
  // True while the folder was not deleted and can still be reached.
  bool isValid() const;
  bool accessingStarted() const { return accessingStarted_; }

  // The folder's icon at 16 x 16 points, and the name to show for it.
  std::shared_ptr<appkit::Image> icon() const;
  std::string humanReadableName() const;

  // Presenters of the same folder are equal.
  bool isEqual(const SCFilePresenter& other) const;
  std::size_t hash() const { return std::hash<foundation::Url>()(URL_); }

  // foundation::FilePresenter
  std::optional<foundation::Url> presentedItemURL() const override;
  std::shared_ptr<foundation::OperationQueue> presentedItemOperationQueue() override;
  void presentedItemDidMoveToURL(const foundation::Url& newURL) override;
  void accommodatePresentedItemDeletionWithCompletionHandler(
      std::function<void(const foundation::Error*)> completion) override;

  const foundation::KeyValueClass& keyValueClass() const override;
  std::string description() const override;

  explicit SCFilePresenter(const foundation::Url& url);  // use presenterWithURL

 private:
  void setValid(bool valid);

  foundation::Url givenURL_;  // as given, for ending the access
  foundation::Url URL_;
  // What the coordinator watches: the new place as soon as it reports a move,
  // while URL_ follows on the main queue.
  mutable std::mutex presentedMutex_;
  foundation::Url presentedURL_;
  bool valid_ = true;
  bool accessingStarted_ = false;
  mutable std::mutex queueMutex_;
  std::shared_ptr<foundation::OperationQueue> queue_;
};

inline bool operator==(const SCFilePresenter& a, const SCFilePresenter& b) { return a.isEqual(b); }

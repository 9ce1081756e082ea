// Destination folders tracked through the file coordinator.
#include "lumiro/app/SCFilePresenter.h"

#include <typeinfo>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/image.h"
#include "foundation/bookmark.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/operation_queue.h"

namespace {

// A plain folder drawn once: a tab over a body, in the desktop's blue.
std::shared_ptr<appkit::Image> folderIcon() {
  static const std::shared_ptr<appkit::Image> icon = [] {
    auto image = appkit::Image::imageWithSize({16, 16});
    image->lockFocus();
    appkit::Color::colorWithCalibratedRed(0.33, 0.58, 0.85, 1).setFill();
    // The tab spans y 9 to 13 and the body, filled later, y 2 to 12, so only the tab's top point
    // shows above it.
    appkit::BezierPath::bezierPathWithRoundedRect({{1, 9}, {6, 4}}, 1, 1).fill();
    appkit::Color::colorWithCalibratedRed(0.45, 0.69, 0.93, 1).setFill();
    appkit::BezierPath::bezierPathWithRoundedRect({{1, 2}, {14, 10}}, 1.5, 1.5).fill();
    image->unlockFocus();
    return image;
  }();
  return icon;
}

}  // namespace

// Gives null for a missing URL, one that isn't a file URL or one without a path, so callers must
// test the result.
std::shared_ptr<SCFilePresenter> SCFilePresenter::presenterWithURL(const std::optional<foundation::Url>& url) {
  if (!url || !url->isFileURL() || url->path().empty()) return nullptr;
  return std::make_shared<SCFilePresenter>(*url);
}

// Symlinks are resolved for URL_, but the given URL is kept too, because access must be stopped
// for the same path it was started for.
SCFilePresenter::SCFilePresenter(const foundation::Url& url)
    : givenURL_(url), URL_(url.resolvingSymlinks().standardized()), presentedURL_(URL_) {
  accessingStarted_ = foundation::startAccessingSecurityScopedResource(givenURL_.path());
}

SCFilePresenter::~SCFilePresenter() {
  // Only a start that succeeded is balanced by a stop.
  if (accessingStarted_) foundation::stopAccessingSecurityScopedResource(givenURL_.path());
}

void SCFilePresenter::setURL(const foundation::Url& url) {
  {
    // presentedURL_ is the copy read under the lock by presentedItemURL; URL_ is the observed one.
    // The lock is released before observers hear of the change, so one that calls presentedItemURL
    // doesn't wait on it.
    std::lock_guard lock(presentedMutex_);
    presentedURL_ = url;
  }
  setAutomatically("URL", URL_, url);
}

bool SCFilePresenter::isValid() const {
  // The disk is asked on each call. After a deletion notice the flag stays false, even if a folder
  // appears at the path again, until setValid(true).
  return valid_ && foundation::FileManager::defaultManager().fileExists(URL_.path());
}

void SCFilePresenter::setValid(bool valid) { setAutomatically("valid", valid_, valid); }

std::shared_ptr<appkit::Image> SCFilePresenter::icon() const { return folderIcon(); }

std::string SCFilePresenter::humanReadableName() const {
  return foundation::FileManager::defaultManager().displayName(URL_.path());
}

bool SCFilePresenter::isEqual(const SCFilePresenter& other) const {
  // Both must be exactly this class, so an object of a subclass equals nothing here, not even
  // itself.
  return typeid(*this) == typeid(SCFilePresenter) && typeid(other) == typeid(SCFilePresenter) && URL_ == other.URL_;
}

std::optional<foundation::Url> SCFilePresenter::presentedItemURL() const {
  std::lock_guard lock(presentedMutex_);
  return presentedURL_;
}

std::shared_ptr<foundation::OperationQueue> SCFilePresenter::presentedItemOperationQueue() {
  std::lock_guard lock(queueMutex_);
  if (!queue_) {
    queue_ = std::make_shared<foundation::OperationQueue>("SCFilePresenter");
    // Notices run one at a time, so a move and a deletion are not handled at once.
    queue_->setMaxConcurrentOperationCount(1);
  }
  return queue_;
}

// The hops hold the presenter, so one let go of meanwhile ends on the main
// thread, where its observations live.
void SCFilePresenter::presentedItemDidMoveToURL(const foundation::Url& newURL) {
  {
    // Updated at once, before the hop to the main thread, so presentedItemURL gives the new place
    // without waiting for it.
    std::lock_guard lock(presentedMutex_);
    presentedURL_ = newURL;
  }
  auto self = std::static_pointer_cast<SCFilePresenter>(shared_from_this());
  foundation::DispatchQueue::main()->async([self, newURL] { self->setURL(newURL); });
}

void SCFilePresenter::accommodatePresentedItemDeletionWithCompletionHandler(
    std::function<void(const foundation::Error*)> completion) {
  // Answered straight away with no error, so the deletion doesn't wait for the main thread. The
  // presenter turns invalid a little later.
  if (completion) completion(nullptr);
  auto self = std::static_pointer_cast<SCFilePresenter>(shared_from_this());
  foundation::DispatchQueue::main()->async([self] { self->setValid(false); });
}

const foundation::KeyValueClass& SCFilePresenter::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCFilePresenter>(Object::keyValueClass(), [](auto& c) {
    c.property("URL", std::function<foundation::PropertyValue(const SCFilePresenter&)>(
                          [](const SCFilePresenter& p) { return foundation::PropertyValue(p.URL_.absoluteString()); }));
    // Read through isValid, so the observed value includes the check on disk.
    c.property("valid", &SCFilePresenter::isValid);
    c.property("humanReadableName", &SCFilePresenter::humanReadableName);
    // The name and the icon have no setters of their own; a change of URL announces them as well.
    c.affectedBy("humanReadableName", {"URL"});
    c.affectedBy("icon", {"URL"});
  });
  return cls;
}

std::string SCFilePresenter::description() const { return "<SCFilePresenter " + URL_.path() + ">"; }

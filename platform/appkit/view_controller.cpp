// View controllers and the registry of layouts built in code.
#include "appkit/view_controller.h"

#include <map>
#include <mutex>

#include "appkit/view.h"
#include "appkit/window.h"

namespace appkit {

namespace {
// Builds a controller's view on first request and links the controller into the responder chain.
// Builders sit in one process-wide map behind a mutex; view() calls loadView, which runs the
// builder found under the layout name, and that builder hands its view back through setView.
struct Registry {
  std::mutex mutex;
  std::map<std::string, ViewLayoutBuilder> builders;
};
Registry& registry() {
  static auto* r = new Registry();  // used until the process ends
  return *r;
}
}  // namespace

void registerViewLayout(const std::string& name, ViewLayoutBuilder builder) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.builders[name] = std::move(builder);
}

bool hasViewLayout(const std::string& name) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.builders.count(name) != 0;
}

ViewController::ViewController(std::string layoutName) : layoutName_(std::move(layoutName)) {}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  // While loading_ is set, a builder that calls view() gets the current view_, null before
  // setView, instead of starting a second load.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) setView(std::make_shared<View>());
    loading_ = false;
    awakeFromNib();
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // Clears the old view's link only if it still names this controller; one since set to another
  // responder stays.
  if (view_ && view_->Responder::nextResponder().get() == this) view_->setNextResponder(nullptr);
  view_ = std::move(view);
  if (view_) view_->setNextResponder(std::static_pointer_cast<Responder>(shared_from_this()));
}

void ViewController::loadView() {
  ViewLayoutBuilder builder;
  {
    // The builder is copied under the lock but run after its release, as one that used the
    // registry would block on the non-recursive mutex.
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.builders.find(layoutName_); it != r.builders.end()) builder = it->second;
  }
  if (builder) builder(*this);
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
  if (auto next = Responder::nextResponder()) return next;
  if (!view_) return nullptr;
  if (auto super = view_->superview()) return super;
  auto w = view_->window();
  if (w && w->contentView() == view_) return w;
  return nullptr;
}

}  // namespace appkit

// What the main window's tests share: string-table texts, running the main
// loop, an alert responder that answers through a function, and the
// application delegate that lends the pages the window's undo manager.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appkit/alert_responder.h"
#include "appkit/application.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/key_value.h"
#include "testsupport/main_loop.h"

namespace window_test {

inline std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return testsupport::runMainLoopUntil(done, limit);
}
inline void spinFor(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  spinUntil([&] { return std::chrono::steady_clock::now() > end; });
}

// Answers each alert through a function that sees the window as it is then.
struct ProbingResponder : appkit::AlertResponder {
  std::function<appkit::ModalResponse(const appkit::AlertRecord&)> answer;
  std::vector<appkit::AlertRecord> shown;
  std::optional<appkit::ModalResponse> respond(const appkit::AlertRecord& alert) override {
    shown.push_back(alert);
    return answer ? answer(alert) : alert.buttons.front().returnCode;
  }
};

// The application delegate as the pages see it: its "scanWindow" gives
// them the window's undo manager.
class ScanWindowDelegate : public foundation::Object, public appkit::ApplicationDelegate {
 public:
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::Window> scanWindow() const { return window; }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<ScanWindowDelegate>(
        Object::keyValueClass(), [](auto& c) { c.property("scanWindow", &ScanWindowDelegate::scanWindow); });
    return cls;
  }
};

}  // namespace window_test

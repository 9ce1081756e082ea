// The window backend in force.
#include "appkit/window_backend.h"

namespace appkit {

namespace {
std::shared_ptr<WindowBackend>& current() {
  static auto* backend = new std::shared_ptr<WindowBackend>();  // kept until the process ends
  return *backend;
}
}  // namespace

std::shared_ptr<WindowBackend> windowBackend() { return current(); }
void setWindowBackend(std::shared_ptr<WindowBackend> backend) { current() = std::move(backend); }

}  // namespace appkit

// Test plug-in whose shared object cannot be loaded: it needs a function
// that no library defines.
extern "C" void qx_test_function_nobody_defines();

namespace {
struct Caller {
  Caller() { qx_test_function_nobody_defines(); }
};
const Caller kCaller;
}  // namespace

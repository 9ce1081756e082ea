// One private home and SANE test backend for the whole test program, made
// before anything reads settings or starts the shared device browser.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace {

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testsupport::TempHome>();
    sane_ = std::make_unique<testsupport::SaneTestBackend>();
  }
  void TearDown() override {
    sane_.reset();
    home_.reset();
  }

 private:
  std::unique_ptr<testsupport::TempHome> home_;
  std::unique_ptr<testsupport::SaneTestBackend> sane_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

}  // namespace

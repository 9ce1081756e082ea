// Device pictures: the library's own by model and its generic one, fetched
// pictures answered later on the main run loop, and requests of targets that
// were cancelled or went away, which reach no one.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/key_value.h"
#include "testsupport/testsupport.h"
#include "utilityhost/TVKDeviceImageTool.h"
#include "utilityhost/testhost/TVKTestHost.h"

namespace {

// Counts its calls as well as keeping the picture, so a test can tell a target that was never
// answered from one answered with no picture.
class Target final : public foundation::Object {
 public:
  int calls = 0;
  std::shared_ptr<appkit::Image> icon;
};

// The completion captures nothing and gets its target as an argument, so it neither keeps the
// target alive nor points at one that is gone. The cast to a reference throws if the target is of
// another class.
TVKDeviceImageTool::Completion record() {
  return [](foundation::Object& target, const std::shared_ptr<appkit::Image>& icon) {
    auto& t = dynamic_cast<Target&>(target);
    ++t.calls;
    t.icon = icon;
  };
}

}  // namespace

TEST(TVKDeviceImageTool, TheLibrarysOwnPicturesByModel) {
  auto tool = TVKDeviceImageTool::sharedTool();
  auto plotwell = tool->localIconForModel("QX Plotwell T500");
  ASSERT_TRUE(plotwell) << TVKDeviceImageTool::localImagesFolder();
  EXPECT_EQ(plotwell->name(), "DeviceImage:QX Plotwell T500");
  EXPECT_EQ(plotwell->size(), (foundation::Size{64, 64}));
  // Compares pointers, not pixels: the second request must return the very same image object.
  EXPECT_EQ(tool->localIconForModel("QX Plotwell T500"), plotwell) << "read once";
  auto generic = tool->genericIcon();
  ASSERT_TRUE(generic);
  EXPECT_EQ(generic->name(), "DeviceImage:Generic");
  EXPECT_FALSE(tool->localIconForModel("QX Unknown 1"));
  // "Generic" is the name the generic picture carries, yet asking for it as a model must find
  // nothing.
  EXPECT_FALSE(tool->localIconForModel("Generic")) << "the generic picture is no model's";
  EXPECT_FALSE(tool->localIconForModel(std::nullopt));

  // Leading dots are dropped and each slash becomes an underscore: "../../etc/passwd" loses its
  // first two dots and ends as "_.._etc_passwd.png", a plain name with no folder in it. "..." has
  // nothing left after that, so like the empty model it gets no file name.
  for (const auto& [model, file] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"QX Plotwell T500", "QX Plotwell T500.png"},
           {"../../etc/passwd", "_.._etc_passwd.png"},
           {"a/b", "a_b.png"},
           {"...", std::nullopt},
           {"", std::nullopt}})
    EXPECT_EQ(TVKDeviceImageTool::fileNameForModel(model), file) << model;
}

TEST(TVKDeviceImageTool, FetchedPicturesAnswerLaterOnTheMainRunLoop) {
  TVKTestHost host;
  testsupport::TempDir fetched;
  // Declared after the temporary folder, so the variable is restored before the folder it names is
  // deleted.
  testsupport::ScopedEnv folder(kTVKDeviceImagesPathVariable, fetched.path());
  // Puts a known picture under the model name requested below; the 64 by 64 size checked later is
  // that of this copy.
  std::filesystem::copy_file(TVKDeviceImageTool::localImagesFolder() + "/QX Ossa 5000.png", fetched / "QX Fetched 1.png");
  auto tool = TVKDeviceImageTool::sharedTool();

  auto found = std::make_shared<Target>();
  auto missing = std::make_shared<Target>();
  tool->requestIconForModel("QX Fetched 1", found, record());
  tool->requestIconForModel("QX Nowhere 2", missing, record());
  // The run loop has not turned since the request, so a count of 0 shows that the answer did not
  // come from inside the call.
  EXPECT_EQ(found->calls, 0) << "never at once";
  ASSERT_TRUE(TVKTestHost::runUntil([&] { return found->calls && missing->calls; }));
  ASSERT_TRUE(found->icon);
  EXPECT_EQ(found->icon->size(), (foundation::Size{64, 64}));
  EXPECT_FALSE(missing->icon) << "answered with nothing";

  // Cancelled, or gone: nobody is called (the sanitizer build checks that
  // nothing touches the gone target).
  auto cancelled = std::make_shared<Target>();
  tool->requestIconForModel("QX Fetched 1", cancelled, record());
  // The target is identified by its address alone.
  tool->cancelRequestForTarget(cancelled.get());
  auto gone = std::make_shared<Target>();
  tool->requestIconForModel("QX Fetched 1", gone, record());
  // Drops the test's only reference while the request is still outstanding.
  gone.reset();
  auto last = std::make_shared<Target>();
  tool->requestIconForModel("QX Fetched 1", last, record());
  // The last request marks the time: once it is answered, the two before it have had their chance
  // to run.
  ASSERT_TRUE(TVKTestHost::runUntil([&] { return last->calls == 1; }));
  // Waits until nothing is outstanding, so the zero count of the cancelled target below is final.
  // The result is ignored here because the last check reads the count itself.
  TVKTestHost::runUntil([&] { return tool->pendingRequestCount() == 0; });
  EXPECT_EQ(cancelled->calls, 0);
  EXPECT_EQ(tool->pendingRequestCount(), 0u);
}

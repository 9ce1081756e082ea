// Undo of settings objects, event by event (one run-loop pass each): steps
// per event, names, associated key paths, temporary sessions, completion
// while a group is open, and a handler that goes away.
#include <gtest/gtest.h>

#include <set>

#include "editing_test_support.h"
#include "foundation/run_loop.h"
#include "foundation/undo_manager.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCUndoHandler.h"

using foundation::PropertyDictionary;
using foundation::Rect;
using foundation::Size;
using foundation::UndoManager;

namespace {

// Crop-like settings: a crop whose fixed content size is restored with it,
// an angle, and key paths rejected while a flag says so.
class CropSettings : public ISCUndoableSettings {
 public:
  Rect cropRect() const { return crop_; }
  void setCropRect(Rect r) { setAutomatically("cropRect", crop_, r); }
  Size fixedContentSize() const { return fixed_; }
  void setFixedContentSize(Size s) { setAutomatically("fixedContentSize", fixed_, s); }
  double angle() const { return angle_; }
  void setAngle(double a) { setAutomatically("angle", angle_, a); }
  // A crop change: the fixed content size follows the crop.
  void crop(Rect r) {
    setCropRect(r);
    setFixedContentSize(r.size);
  }

  std::set<std::string> rejected;

  void setValuesForKeyPathsWithDictionary(const PropertyDictionary& values) override {
    for (const auto& [keyPath, value] : values) setValueForKeyPath(value, keyPath);
  }
  const std::vector<std::string>& keyPathsForValuesToObserveForUndo() const override {
    static const std::vector<std::string> keyPaths{"cropRect", "angle"};
    return keyPaths;
  }
  bool shouldRejectUndoRegistrationForKeyPath(const std::string& keyPath) const override {
    return rejected.count(keyPath) != 0;
  }
  std::vector<std::string> keyPathsForValuesAssociatedWithValueForKeyPath(const std::string& keyPath) const override {
    if (keyPath == "cropRect") return {"fixedContentSize"};
    return {};
  }
  std::optional<std::string> presentablePropertyNameForKeyPath(const std::string& keyPath) const override {
    if (keyPath == "cropRect") return "Crop";
    if (keyPath == "angle") return "Rotate";
    return std::nullopt;
  }
  std::shared_ptr<ISCUndoableSettings> copySettings() const override {
    auto copy = std::make_shared<CropSettings>();
    copy->crop_ = crop_, copy->fixed_ = fixed_, copy->angle_ = angle_;
    return copy;
  }
  bool isEqualToSettings(const ISCUndoableSettings& other) const override {
    auto* o = dynamic_cast<const CropSettings*>(&other);
    return o && o->crop_ == crop_ && o->fixed_ == fixed_ && o->angle_ == angle_;
  }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<CropSettings>(Object::keyValueClass(), [](auto& c) {
      c.property("cropRect", &CropSettings::cropRect, &CropSettings::setCropRect);
      c.property("fixedContentSize", &CropSettings::fixedContentSize, &CropSettings::setFixedContentSize);
      c.property("angle", &CropSettings::angle, &CropSettings::setAngle);
    });
    return cls;
  }

 private:
  Rect crop_{0, 0, 100, 100};
  Size fixed_{100, 100};
  double angle_ = 0;
};

class UndoHandlerTest : public ::testing::Test {
 protected:
  // One user event: one pass of the main run loop, at whose end the undo
  // manager closes the event's group.
  static void event(std::function<void()> block) { editing_test::runAsOneEvent(std::move(block)); }
  int undoAll() {
    int steps = 0;
    while (undo_->canUndo() && steps < 100) undo_->undo(), ++steps;
    return steps;
  }

  std::shared_ptr<UndoManager> undo_ = std::make_shared<UndoManager>();
};

TEST_F(UndoHandlerTest, OneStepPerEvent) {
  auto colors = std::make_shared<SCImageProcessingAttributes>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(colors, undo_);
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->mode(), SCUndoHandlerModeNormal);
  for (int i = 1; i <= 10; ++i) event([&, i] { colors->setExposureValue(i * 0.1); });
  for (int i = 9; i >= 0; --i) {
    undo_->undo();
    EXPECT_DOUBLE_EQ(colors->exposureValue(), i * 0.1) << i;
  }
  EXPECT_FALSE(undo_->canUndo());

  // Ten changes of one event (a slider drag handled in one pass): one step.
  event([&] {
    for (int i = 1; i <= 10; ++i) colors->setExposureValue(i * 0.2);
    colors->setTintValue(5);
  });
  EXPECT_EQ(undo_->undoActionName(), "Exposure Change");  // the first named change
  undo_->undo();
  EXPECT_EQ(colors->exposureValue(), 0);
  EXPECT_EQ(colors->tintValue(), 0);
  EXPECT_FALSE(undo_->canUndo());
}

TEST_F(UndoHandlerTest, UndoThenRedoKeepsTheName) {
  auto colors = std::make_shared<SCImageProcessingAttributes>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(colors, undo_);
  event([&] { colors->setContrastValue(30); });
  event([&] { colors->setTempratureValue(7000); });
  EXPECT_EQ(undo_->undoActionName(), "Temperature Change");
  undo_->undo();
  EXPECT_EQ(colors->tempratureValue(), 6500);
  EXPECT_EQ(undo_->redoActionName(), "Temperature Change");
  EXPECT_EQ(undo_->undoActionName(), "Contrast Change");
  undo_->redo();
  EXPECT_EQ(colors->tempratureValue(), 7000);
  EXPECT_EQ(undo_->undoActionName(), "Temperature Change");
  undo_->undo();
  undo_->undo();
  undo_->redo();
  undo_->redo();
  EXPECT_EQ(colors->contrastValue(), 30);
  EXPECT_EQ(colors->tempratureValue(), 7000);
  EXPECT_EQ(undo_->undoActionName(), "Temperature Change");

  // Resetting defaults is one step back to the changed values; resetting
  // defaults again records nothing.
  event([&] { colors->resetToDefaultValues(); });
  event([&] { colors->resetToDefaultValues(); });
  undo_->undo();
  EXPECT_EQ(colors->contrastValue(), 30);
  EXPECT_EQ(colors->tempratureValue(), 7000);
  EXPECT_EQ(undo_->undoActionName(), "Temperature Change");
}

TEST_F(UndoHandlerTest, AssociatedKeyPathsAreRestoredAndRejectedOnesIgnored) {
  auto crop = std::make_shared<CropSettings>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(crop, undo_);
  event([&] { crop->crop({10, 10, 50, 40}); });
  EXPECT_EQ(undo_->undoActionName(), "Crop");
  undo_->undo();
  EXPECT_EQ(crop->cropRect(), Rect(0, 0, 100, 100));
  EXPECT_EQ(crop->fixedContentSize(), (Size{100, 100}));  // restored with the crop
  undo_->redo();
  EXPECT_EQ(crop->cropRect(), Rect(10, 10, 50, 40));
  EXPECT_EQ(crop->fixedContentSize(), (Size{50, 40}));

  crop->rejected.insert("angle");
  event([&] { crop->setAngle(90); });
  EXPECT_EQ(undo_->undoActionName(), "Crop");
  EXPECT_EQ(handler->keyPathToValueMapFromSettings().size(), 3u);
}

TEST_F(UndoHandlerTest, ATemporarySessionBecomesOneStepNamedAfterItsLastChange) {
  auto crop = std::make_shared<CropSettings>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(crop, undo_);
  event([&] { crop->setAngle(90); });  // before the session: a step of its own
  handler->startTemporarySession();
  EXPECT_EQ(handler->mode(), SCUndoHandlerModeTemporarySession);
  handler->startTemporarySession();  // already open: nothing
  for (int i = 1; i <= 4; ++i) event([&, i] { crop->crop({double(i), 0, 50, 50}); });
  event([&] { crop->setAngle(180); });
  EXPECT_EQ(handler->temporaryChangeCount(), 5);
  EXPECT_EQ(undo_->undoActionName(), "Rotate");
  handler->completeTemporarySession();
  EXPECT_EQ(handler->mode(), SCUndoHandlerModeNormal);
  EXPECT_EQ(handler->temporaryUpdater(), nullptr);
  EXPECT_EQ(undo_->undoActionName(), "Rotate");
  undo_->undo();  // the whole session at once
  EXPECT_EQ(crop->cropRect(), Rect(0, 0, 100, 100));
  EXPECT_EQ(crop->angle(), 90);
  EXPECT_EQ(crop->fixedContentSize(), (Size{100, 100}));
  undo_->undo();  // then the step before it
  EXPECT_EQ(crop->angle(), 0);
  EXPECT_FALSE(undo_->canUndo());
  undo_->redo();
  undo_->redo();
  EXPECT_EQ(crop->cropRect(), Rect(4, 0, 50, 50));
  EXPECT_EQ(crop->angle(), 180);
  handler->completeTemporarySession();  // none open: nothing
  EXPECT_EQ(handler->mode(), SCUndoHandlerModeNormal);
}

TEST_F(UndoHandlerTest, ASessionThatEndsWhereItBeganLeavesNoStep) {
  auto crop = std::make_shared<CropSettings>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(crop, undo_);
  // Changed and changed back by hand.
  handler->startTemporarySession();
  event([&] { crop->crop({5, 5, 20, 20}); });
  event([&] { crop->crop({0, 0, 100, 100}); });
  handler->completeTemporarySession();
  EXPECT_FALSE(undo_->canUndo());
  EXPECT_FALSE(undo_->canRedo());

  // Changed, then undone inside the session; what is redone after that counts again.
  handler->startTemporarySession();
  event([&] { crop->crop({5, 5, 20, 20}); });
  event([&] { crop->setAngle(45); });
  undo_->undo();
  undo_->undo();
  EXPECT_EQ(handler->temporaryChangeCount(), 0);
  handler->completeTemporarySession();
  EXPECT_FALSE(undo_->canUndo());
  EXPECT_FALSE(undo_->canRedo());
  EXPECT_EQ(crop->cropRect(), Rect(0, 0, 100, 100));
}

TEST_F(UndoHandlerTest, CompletionAtGroupingLevelOneWaitsForTheGroupToClose) {
  auto crop = std::make_shared<CropSettings>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(crop, undo_);
  handler->startTemporarySession();
  event([&] { crop->crop({1, 1, 10, 10}); });
  event([&] {
    crop->crop({2, 2, 10, 10});
    EXPECT_EQ(undo_->groupingLevel(), 1);
    handler->completeTemporarySession();  // leaving crop mode within the event
    EXPECT_EQ(handler->mode(), SCUndoHandlerModeWaitingForGroupClose);
    crop->setAngle(30);  // still this event's group: not counted
    EXPECT_EQ(handler->temporaryChangeCount(), 2);
  });
  EXPECT_EQ(handler->mode(), SCUndoHandlerModeNormal);
  EXPECT_EQ(undo_->groupingLevel(), 0);
  // One step, in a group of its own after the event's, back to the start of
  // the session for every watched value.
  EXPECT_EQ(undo_->undoActionName(), "Crop");
  undo_->undo();
  EXPECT_EQ(crop->cropRect(), Rect(0, 0, 100, 100));
  EXPECT_EQ(crop->angle(), 0);
  EXPECT_FALSE(undo_->canUndo());
}

TEST_F(UndoHandlerTest, ADestroyedHandlerLeavesNoSteps) {
  auto colors = std::make_shared<SCImageProcessingAttributes>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(colors, undo_);
  event([&] { colors->setSaturationValue(0.5); });
  event([&] { colors->setSaturationValue(1.5); });
  undo_->undo();
  handler->startTemporarySession();
  event([&] { colors->setTintValue(3); });
  handler.reset();
  EXPECT_FALSE(undo_->canUndo());
  EXPECT_FALSE(undo_->canRedo());
  EXPECT_EQ(colors->observationCount(), 0u);
  event([&] { colors->setTintValue(4); });  // no longer recorded
  EXPECT_FALSE(undo_->canUndo());

  EXPECT_EQ(SCUndoHandler::undoHandlerWithSettings(nullptr, undo_), nullptr);
  EXPECT_EQ(SCUndoHandler::undoHandlerWithSettings(colors, nullptr), nullptr);
  EXPECT_EQ(SCUndoableSettingsUpdater::undoableSettingsUpdaterWithSettings(nullptr), nullptr);
}

TEST_F(UndoHandlerTest, UpdatersRunWhileTheyWriteAndTargetTheirSteps) {
  auto crop = std::make_shared<CropSettings>();
  auto handler = SCUndoHandler::undoHandlerWithSettings(crop, undo_);
  auto persistent = handler->persistentUpdater();
  EXPECT_EQ(handler->currentUpdater(), persistent);
  handler->startTemporarySession();
  auto temporary = handler->temporaryUpdater();
  EXPECT_EQ(handler->currentUpdater(), temporary);
  bool sawRunning = false;
  auto observation = crop->observe("angle", foundation::ObservingOptions::None, [&](const foundation::KeyValueChange&) {
    sawRunning = temporary->isRunning();
  });
  event([&] { crop->setAngle(10); });
  undo_->undo();
  EXPECT_TRUE(sawRunning);
  EXPECT_FALSE(temporary->isRunning());
  EXPECT_EQ(crop->angle(), 0);
  undo_->redo();  // the redo step of a temporary step targets the temporary updater too
  EXPECT_EQ(crop->angle(), 10);
  handler->completeTemporarySession();
  undo_->undo();
  EXPECT_EQ(crop->angle(), 0);
}

}  // namespace

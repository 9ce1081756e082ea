// Page geometry settings: the values that follow a crop, ratio, turn,
// straighten angle and scale-to-fit, resets and queries, their notices, one
// undo step per event restoring every value exactly, and the keyed archive
// with the malformed and hostile archives a cache file could hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "editing_test_support.h"
#include "foundation/keyed_archiver.h"
#include "foundation/property_list.h"
#include "foundation/undo_manager.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCUndoHandler.h"

using foundation::Data;
using foundation::Dictionary;
using foundation::Rect;
using foundation::Size;
using foundation::Value;

namespace {

// Drives a settings object through its own setters and through the bounds it holds, and checks
// what follows: turning or straightening the bounds can move the crop, the held state and the
// ratio. This factory starts from rotation 0 with the given angle as the initial straightening.
// Values takes a snapshot that the undo and archive tests compare before and after. The undo tests
// wrap changes in runAsOneEvent, since a step closes at the end of a run loop pass. The archive
// tests encode a settings object, alter its property list through edited and valuesOf, and decode
// the result.
std::shared_ptr<SCGeometrySettings> settings(Rect crop, Size image = {400, 300}, double straighten = 0) {
  return SCGeometrySettings::settingsWithCropRect(crop, SCBounds::boundsWithSize(image, 0, straighten));
}

::testing::AssertionResult RectNear(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
  if (foundation::nearlyEqual(actual, expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << foundation::toString(actual) << " is not " << foundation::toString(expected);
}

// Every value the undo step must restore, compared exactly.
struct Values {
  Rect crop, held;
  Size fixed;
  double rotation, straighten;
  bool constrained, fit;
  std::shared_ptr<SCAspectRatio> ratio;
  std::shared_ptr<SCBounds> heldBounds;

  static Values of(const SCGeometrySettings& s) {
    // The braces fill the fields in declaration order, so a new field needs the same place in both
    // lists. The two angles are read out as plain numbers and stay as they were when the bounds
    // turn on.
    return {s.cropRect(), s.heldCropRect(), s.fixedContentSize(), s.bounds()->rotationAngle(),
            s.bounds()->straightenAngle(), s.constrained(), s.shouldScaleToFit(), s.aspectRatio(), s.heldBounds()};
  }
  bool operator==(const Values& o) const {
    // Ratio and held bounds are compared by content, as a decoded settings object holds other
    // instances than the original. Both pointers are dereferenced, so a snapshot must come from
    // settings that have them.
    return crop == o.crop && held == o.held && fixed == o.fixed && rotation == o.rotation &&
           straighten == o.straighten && constrained == o.constrained && fit == o.fit && ratio->isEqual(*o.ratio) &&
           heldBounds->isEqual(*o.heldBounds);
  }
};

// The kind of ratio follows from the crop: 400 x 300 in a 400 x 300 image covers it and gives the
// image's ratio, while 300 x 250 gives a custom ratio of that size.
TEST(GeometrySettings, TheRatioStartsAsTheCropsOwn) {
  // A crop without width, or missing bounds, yields a null pointer instead of settings.
  EXPECT_FALSE(settings({0, 0, 0, 10}));
  EXPECT_FALSE(SCGeometrySettings::settingsWithCropRect({0, 0, 10, 10}, nullptr));
  auto whole = settings({0, 0, 400, 300});
  EXPECT_TRUE(std::dynamic_pointer_cast<SCImageSizeRatio>(whole->aspectRatio()));
  EXPECT_FALSE(whole->isModified());
  EXPECT_FALSE(whole->canResetCropSettings());
  EXPECT_TRUE(whole->isAutocropResetPerformed());
  auto detected = settings({20, 10, 300, 250}, {400, 300}, 1.5);
  EXPECT_TRUE(std::dynamic_pointer_cast<SCCustomRatio>(detected->aspectRatio()));
  EXPECT_EQ(detected->aspectRatio()->size(), (Size{300, 250}));
  EXPECT_EQ(detected->fixedContentSize(), (Size{300, 250}));
  EXPECT_EQ(detected->heldCropRect(), Rect(20, 10, 300, 250));
  EXPECT_FALSE(detected->isModified());  // as detected
  // Modified compares with the state at creation, resettable with no straightening at all, so an
  // initial 1.5 degrees is unmodified and can still be reset.
  EXPECT_TRUE(detected->canResetStraightenSettings());
}

TEST(GeometrySettings, AConstrainedRatioReshapesAndARealDriftMakesItCustom) {
  auto s = settings({0, 0, 400, 300});
  s->setAspectRatio(SCStandardRatio::standardRatioWithSize({4, 6}));
  EXPECT_EQ(s->cropRect(), Rect(0, 0, 400, 300));  // not constrained yet
  s->setConstrained(true);
  // Height 300 stays and the width becomes 300 * 4 / 6 = 200, centred at x = (400 - 200) / 2 =
  // 100.
  EXPECT_TRUE(RectNear(s->cropRect(), {100, 0, 200, 300}));
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(s->aspectRatio()));
  EXPECT_TRUE(s->canResetCropSettings());
  // A drift within the tolerance keeps the standard ratio.
  s->setCropRect({100, 0, 200.000001, 300});
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(s->aspectRatio()));
  // 210 / 300 is 0.7 against 4 / 6 = 0.6667, so the crop is kept as given and the ratio gives way,
  // taking the crop's size.
  s->setCropRect({90, 0, 210, 300});
  EXPECT_TRUE(std::dynamic_pointer_cast<SCCustomRatio>(s->aspectRatio()));
  EXPECT_EQ(s->aspectRatio()->size(), (Size{210, 300}));
  EXPECT_EQ(s->heldCropRect(), Rect(90, 0, 210, 300));
  // Off: nothing else changes.
  s->setConstrained(false);
  EXPECT_EQ(s->cropRect(), Rect(90, 0, 210, 300));
}

TEST(GeometrySettings, QuarterTurnsTurnCropHeldCropAndRatio) {
  auto s = settings({10, 20, 100, 50});
  const Values before = Values::of(*s);
  s->bounds()->setRotationAngle(90);
  // The image is 300 wide after the turn: x = 300 - (20 + 50) = 230, y is the old x of 10, and the
  // sides swap.
  EXPECT_EQ(s->cropRect(), Rect(230, 10, 50, 100));
  EXPECT_EQ(s->heldCropRect(), Rect(230, 10, 50, 100));
  EXPECT_EQ(s->heldBounds()->rotationAngle(), 90);
  EXPECT_EQ(s->aspectRatio()->size(), (Size{50, 100}));
  EXPECT_TRUE(s->shouldRotate());
  s->bounds()->setRotationAngle(0);
  s->bounds()->setRotationAngle(-90);
  EXPECT_EQ(s->bounds()->rotationAngle(), -90);
  EXPECT_FALSE(s->shouldRotate());
  // Continues from -90 in quarter turns, the fourth ending at -360, where the crop must be back.
  // The comparison allows for rounding gathered over the turns.
  for (double angle : {-180.0, -270.0, -360.0}) s->bounds()->setRotationAngle(angle);
  EXPECT_TRUE(RectNear(s->cropRect(), before.crop));
  EXPECT_TRUE(s->aspectRatio()->isEqual(*before.ratio));

  // Constrained to a standard ratio, the turned crop wins over the reshape
  // of the inverted ratio.
  auto c = settings({0, 0, 400, 300});
  c->setAspectRatio(SCStandardRatio::standardRatioWithSize({4, 6}));
  c->setConstrained(true);
  // Here (100, 0, 200, 300), from which the turn gives x = 300 - 300 = 0, y = 100 and 300 x 200, a
  // crop that already has the inverted 6:4 shape.
  const Rect constrainedCrop = c->cropRect();
  c->bounds()->setRotationAngle(90);
  EXPECT_TRUE(RectNear(c->cropRect(), {300 - constrainedCrop.maxY(), constrainedCrop.minX(), 300, 200}));
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(c->aspectRatio()));
  EXPECT_EQ(c->aspectRatio()->size(), (Size{6, 4}));
  for (double angle : {180.0, 270.0, 360.0}) c->bounds()->setRotationAngle(angle);
  EXPECT_TRUE(RectNear(c->cropRect(), constrainedCrop));
  EXPECT_EQ(c->aspectRatio()->size(), (Size{4, 6}));
}

// The first change of the angle captures crop and bounds as they were before it. Later angles
// compute from that capture, so going back and forth adds no drift, and angle 0 gives the captured
// crop back exactly.
TEST(GeometrySettings, StraighteningIsComputedFromTheHeldCrop) {
  auto s = settings({0, 0, 400, 300});
  s->bounds()->setStraightenAngle(3);
  EXPECT_TRUE(s->heldStateInitiallyUpdated());
  EXPECT_EQ(s->heldCropRect(), Rect(0, 0, 400, 300));
  EXPECT_EQ(s->heldBounds()->straightenAngle(), 0);
  const Rect atThree = s->cropRect();
  // Back and forth: each step from the held crop, never from the last result.
  s->bounds()->setStraightenAngle(6);
  s->bounds()->setStraightenAngle(3);
  EXPECT_TRUE(RectNear(s->cropRect(), atThree));
  s->bounds()->setStraightenAngle(0);
  EXPECT_EQ(s->cropRect(), Rect(0, 0, 400, 300));

  // Scale-to-fit after straightening shrinks into the turned image; off
  // gives the held crop's size back about the current centre.
  s->bounds()->setStraightenAngle(3);
  // At 3 degrees the extent is about 415 x 321, larger than the 400 x 300 crop, yet the crop's
  // corners lie outside the turned image itself.
  EXPECT_TRUE(s->isCropRectExceedsBounds());
  EXPECT_TRUE(s->canScaleToFit());
  s->setShouldScaleToFit(true);
  EXPECT_FALSE(s->isCropRectExceedsBounds());
  EXPECT_LT(s->cropRect().width(), 400);
  const auto centre = s->cropRect().center();
  s->setShouldScaleToFit(false);
  EXPECT_NEAR(s->cropRect().width(), 400, 1e-9);
  EXPECT_NEAR(s->cropRect().height(), 300, 1e-9);
  EXPECT_NEAR(s->cropRect().midX(), centre.x, 1e-9);
  const Size extent = s->bounds()->extentSize();
  EXPECT_TRUE(Rect(-1e-9, -1e-9, extent.width + 2e-9, extent.height + 2e-9).contains(s->cropRect()));

  // The edit ends: the current state becomes the held one.
  s->invalidateStraightenInitialState();
  // Clearing the flag lets the next change of angle capture again.
  EXPECT_FALSE(s->heldStateInitiallyUpdated());
  EXPECT_EQ(s->heldCropRect(), s->cropRect());
  EXPECT_EQ(s->heldBounds()->straightenAngle(), 3);
  s->resetStraightenSettings();
  EXPECT_EQ(s->bounds()->straightenAngle(), 0);
  EXPECT_FALSE(s->canResetStraightenSettings());
}

TEST(GeometrySettings, ResettingTheCrop) {
  auto s = settings({0, 0, 400, 300});
  s->setAspectRatio(SCCustomRatio::customRatioWithSize({1, 1}));
  s->setConstrained(true);
  s->setCropRect({20, 30, 100, 100});
  s->bounds()->setRotationAngle(90);
  EXPECT_TRUE(s->canResetCropSettings());
  s->resetCropSettings();
  // The reset keeps the rotation: the crop becomes the whole turned image, 300 x 400, not 400 x
  // 300.
  EXPECT_TRUE(RectNear(s->cropRect(), {0, 0, 300, 400}));
  EXPECT_FALSE(s->constrained());
  EXPECT_TRUE(std::dynamic_pointer_cast<SCImageSizeRatio>(s->aspectRatio()));
  EXPECT_FALSE(s->canResetCropSettings());
  // Not modified once turned back and reset.
  s->bounds()->setRotationAngle(0);
  s->resetCropSettings();
  EXPECT_FALSE(s->isModified());
  // A detected crop and straightening both reset count as unmodified too.
  auto detected = settings({20, 10, 300, 250}, {400, 300}, 1.5);
  detected->resetStraightenSettings();
  detected->resetCropSettings();
  // Giving up the detected crop and angle is a state of its own: it differs from the one at
  // creation, (20, 10, 300, 250) at 1.5 degrees, and still counts as unmodified.
  EXPECT_TRUE(detected->isAutocropResetPerformed());
  EXPECT_FALSE(detected->isModified());
}

TEST(GeometrySettings, NoticesOnRealChangesAndForDependentKeys) {
  auto s = settings({0, 0, 400, 300});
  std::map<std::string, int> notices;
  std::vector<foundation::KeyValueObservation> observations;
  for (const char* key : {"cropRect", "constrained", "aspectRatio", "shouldScaleToFit", "canResetCropSettings",
                          "canResetStraightenSettings", "canScaleToFit", "fixedContentSize"})
    observations.push_back(s->observe(key, foundation::ObservingOptions::None, [&notices, key](auto&) { ++notices[key]; }));
  s->setCropRect({0, 0, 400.00005, 300});  // within the tolerance
  s->setConstrained(false);
  s->setAspectRatio(SCImageSizeRatio::imageSizeRatioWithSize({800, 600}));  // equal
  s->setShouldScaleToFit(false);
  // Reading a missing key with [] inserts it with 0, so this check for an empty map has to come
  // before the counts below.
  EXPECT_TRUE(notices.empty());
  s->setCropRect({0, 0, 200, 300});
  EXPECT_EQ(notices["cropRect"], 1);
  EXPECT_EQ(notices["canResetCropSettings"], 1);
  EXPECT_EQ(notices["canScaleToFit"], 1);
  EXPECT_EQ(notices["fixedContentSize"], 1);
  // The content was 400 x 300 and the crop is now 2:3, so 400 becomes the height and the width is
  // 400 * 200 / 300, about 266.67.
  EXPECT_EQ(s->fixedContentSize(), (Size{200.0 * 400 / 300, 400}));  // the longer side kept
  s->bounds()->setRotationAngle(90);
  EXPECT_EQ(notices["canResetCropSettings"], 3);  // the rotation and the turned crop
  s->bounds()->setStraightenAngle(2);
  EXPECT_GE(notices["canResetStraightenSettings"], 1);
  EXPECT_GE(notices["canScaleToFit"], 2);
}

// A turn moves the crop and inverts the ratio, and a new crop can replace the ratio and reshape
// the fixed content, so values are written from causes to effects. A path the settings do not know
// goes last.
TEST(GeometrySettings, UndoPathsAreAppliedInDependencyOrder) {
  auto s = settings({0, 0, 400, 300});
  EXPECT_EQ(s->sortedKeyPaths({"fixedContentSize", "other", "cropRect", "bounds.rotationAngle", "aspectRatio"}),
            (std::vector<std::string>{"bounds.rotationAngle", "aspectRatio", "cropRect", "fixedContentSize", "other"}));
  EXPECT_EQ(s->keyPathsForUndoableValues().size(), 9u);
  EXPECT_EQ(s->presentablePropertyNameForKeyPath("bounds.rotationAngle"), "Rotate");
  EXPECT_EQ(s->presentablePropertyNameForKeyPath("aspectRatio"), "Crop");
  // An empty name and no name are different answers: the held bounds have a name that is empty,
  // the fixed content size has none.
  EXPECT_EQ(s->presentablePropertyNameForKeyPath("heldBounds"), "");
  EXPECT_EQ(s->presentablePropertyNameForKeyPath("fixedContentSize"), std::nullopt);
  // Written as given: nothing recomputed from anything else.
  s->setValuesForKeyPathsWithDictionary({{"cropRect", Rect(10, 10, 50, 50)},
                                         {"fixedContentSize", Size{7, 9}},
                                         {"bounds.straightenAngle", 4.0},
                                         {"notUndoable", 1}});
  EXPECT_EQ(s->cropRect(), Rect(10, 10, 50, 50));
  // Recomputed from the 50 x 50 crop this would be square; 7 x 9 shows that the given value stood.
  EXPECT_EQ(s->fixedContentSize(), (Size{7, 9}));
  EXPECT_EQ(s->bounds()->straightenAngle(), 4.0);
  // The angle of 4 was written without capturing a held state; a capture would have taken the new
  // 50 x 50 crop.
  EXPECT_EQ(s->heldCropRect(), Rect(0, 0, 400, 300));
  // Both updates have to be enabled again after the write, or later changes would no longer be
  // followed.
  EXPECT_TRUE(s->automaticUpdateEnabled());
  EXPECT_TRUE(s->heldStateUpdateEnabled());
}

class GeometryUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    geometry_ = settings({0, 0, 400, 300});
    handler_ = SCUndoHandler::undoHandlerWithSettings(geometry_, undo_);
  }
  std::shared_ptr<foundation::UndoManager> undo_ = std::make_shared<foundation::UndoManager>();
  std::shared_ptr<SCGeometrySettings> geometry_;
  std::shared_ptr<SCUndoHandler> handler_;
};

// history[0] is the start and history[i] the state after steps[i - 1], so seven steps give eight
// snapshots; undo walks back through them and redo forward.
TEST_F(GeometryUndoTest, EachEventIsOneStepThatRestoresEveryValueExactly) {
  struct Step {
    const char* what;
    const char* name;
    std::function<void(SCGeometrySettings&)> change;
  };
  const Step steps[] = {
      {"constrain", "Crop",
       [](SCGeometrySettings& s) {
         s.setAspectRatio(SCStandardRatio::standardRatioWithSize({8.5, 11}));
         s.setConstrained(true);
       }},
      {"crop", "Crop", [](SCGeometrySettings& s) { s.setCropRect({120, 40, 180, 233}); }},
      {"rotate", "Rotate", [](SCGeometrySettings& s) { s.bounds()->setRotationAngle(s.bounds()->rotationAngle() + 90); }},
      {"straighten", "Straighten", [](SCGeometrySettings& s) { s.bounds()->setStraightenAngle(2.5); }},
      {"straighten more", "Straighten", [](SCGeometrySettings& s) { s.bounds()->setStraightenAngle(-4); }},
      {"scale to fit", "Scale to Fit", [](SCGeometrySettings& s) { s.setShouldScaleToFit(true); }},
      {"reset", "Crop", [](SCGeometrySettings& s) { s.resetCropSettings(); }},
  };
  std::vector<Values> history{Values::of(*geometry_)};
  for (const Step& step : steps) {
    // The run loop pass closes the undo group, so what a setter sets off, such as the crop turned
    // by a rotation, lands in the same step.
    editing_test::runAsOneEvent([&] { step.change(*geometry_); });
    EXPECT_EQ(undo_->undoActionName(), step.name) << step.what;
    history.push_back(Values::of(*geometry_));
  }
  for (std::size_t i = history.size() - 1; i > 0; --i) {
    SCOPED_TRACE(steps[i - 1].what);
    undo_->undo();
    EXPECT_TRUE(Values::of(*geometry_) == history[i - 1]);
  }
  // As many undos as events have emptied the stack, so no event left a second step behind.
  EXPECT_FALSE(undo_->canUndo());
  for (std::size_t i = 1; i < history.size(); ++i) {
    SCOPED_TRACE(steps[i - 1].what);
    undo_->redo();
    EXPECT_TRUE(Values::of(*geometry_) == history[i]);
  }
}

TEST_F(GeometryUndoTest, TheHeldStateIsCapturedAfreshAfterAnUndoneStraightening) {
  editing_test::runAsOneEvent([&] { geometry_->bounds()->setStraightenAngle(3); });
  undo_->undo();
  EXPECT_EQ(geometry_->cropRect(), Rect(0, 0, 400, 300));
  // If the undo left the flag set, the next straightening would go on from the old held crop; the
  // last check expects the crop of (10, 10, 100, 100) instead.
  EXPECT_FALSE(geometry_->heldStateInitiallyUpdated());
  // Ending an edit records nothing of its own.
  editing_test::runAsOneEvent([&] { geometry_->invalidateStraightenInitialState(); });
  EXPECT_FALSE(undo_->canUndo());
  editing_test::runAsOneEvent([&] { geometry_->setCropRect({10, 10, 100, 100}); });
  editing_test::runAsOneEvent([&] { geometry_->bounds()->setStraightenAngle(2); });
  EXPECT_EQ(geometry_->heldCropRect(), Rect(10, 10, 100, 100));
}

// ---- archives

// The archive as a property list, edited and written back.
Data edited(const Data& archive, const std::function<void(Dictionary& root)>& edit) {
  Value root = *foundation::readPropertyList(archive);
  edit(*root.dictionary());
  return *foundation::writePropertyList(root, foundation::PropertyListFormat::Binary);
}
// The values of the first archived object of a class.
Dictionary* valuesOf(Dictionary& root, const std::string& className) {
  // Archived objects lie in one flat array and carry their class name. A settings archive holds
  // two SCBounds, the bounds and the held bounds, and an edit through this function reaches the
  // first of them.
  for (Value& entry : *root.find("$objects")->array())
    if (auto* d = entry.dictionary(); d && d->get("$class").stringValue() == className)
      return d->find("$values")->dictionary();
  return nullptr;
}

// Moves the flags, both angles and the ratio away from their defaults, so that one lost in the
// archive would show. The straightening starts at 1.25 and ends at 2, which tells the initial
// angle from the current one, and the turn by -90 leaves the 5:7 ratio as 7:5.
std::shared_ptr<SCGeometrySettings> edgeOfEverything() {
  auto s = settings({0, 0, 400, 300}, {400, 300}, 1.25);
  s->setAspectRatio(SCStandardRatio::standardRatioWithSize({5, 7}));
  s->setConstrained(true);
  s->bounds()->setRotationAngle(-90);
  s->bounds()->setStraightenAngle(2);
  s->setShouldScaleToFit(true);
  return s;
}

TEST(GeometryArchive, AllNineValuesComeBackEqual) {
  auto s = edgeOfEverything();
  auto data = s->archivedData();
  ASSERT_TRUE(data);
  auto decoded = SCGeometrySettings::settingsWithArchivedData(*data);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->isEqual(*s));
  EXPECT_EQ(decoded->hash(), s->hash());
  EXPECT_TRUE(Values::of(*decoded) == Values::of(*s));
  EXPECT_EQ(decoded->initialCropRect(), s->initialCropRect());
  EXPECT_EQ(decoded->bounds()->initialStraightenAngle(), 1.25);
  EXPECT_TRUE(decoded->bounds()->isModified());
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(decoded->aspectRatio()));
  EXPECT_FALSE(decoded->heldStateInitiallyUpdated());
  EXPECT_TRUE(decoded->automaticUpdateEnabled() && decoded->heldStateUpdateEnabled());
  // One shared instance would let a change of the live bounds alter the held ones too.
  EXPECT_NE(decoded->heldBounds(), decoded->bounds());
  // The decoded settings follow their own bounds.
  decoded->bounds()->setRotationAngle(0);
  EXPECT_TRUE(std::dynamic_pointer_cast<SCStandardRatio>(decoded->aspectRatio()));
  // The turn from -90 to 0 inverts the decoded 7:5 back to 5:7, which shows that the new settings
  // listen to the new bounds.
  EXPECT_EQ(decoded->aspectRatio()->size(), (Size{5, 7}));

  auto copy = s->copy();
  EXPECT_NE(copy, s);
  EXPECT_TRUE(copy->isEqual(*s));
  EXPECT_TRUE(copy->isEqualToSettings(*s));
  // Equality within the tolerance hashes alike.
  auto near = s->copy();
  // Written through the undo path because setCropRect drops a change of 0.00005, as the notices
  // test shows.
  near->setValuesForKeyPathsWithDictionary({{"cropRect", Rect(s->cropRect().origin, {s->cropRect().width() + 5e-5,
                                                                                       s->cropRect().height()})}});
  EXPECT_TRUE(near->isEqual(*s));
  // Equal objects must hash alike, so the hash cannot take in the exact crop width.
  EXPECT_EQ(near->hash(), s->hash());
}

TEST(GeometryArchive, RatiosAndBoundsOnTheirOwn) {
  const std::vector<std::string> allowed{"SCAspectRatio", "SCBounds"};
  std::vector<std::shared_ptr<SCAspectRatio>> ratios{SCImageSizeRatio::imageSizeRatioWithSize({2480, 3508}),
                                                     SCStandardRatio::standardRatioWithSize({8.27, 11.69}),
                                                     SCCustomRatio::customRatioWithSize({3, 1})};
  for (const auto& ratio : ratios) {
    auto back = foundation::KeyedUnarchiver::unarchivedObjectOfClass<SCAspectRatio>(
        *foundation::KeyedArchiver::archivedData(ratio), allowed);
    ASSERT_TRUE(back) << ratio->description();
    EXPECT_TRUE(back->isEqual(*ratio));
    // typeid of a reference to a polymorphic object gives its dynamic class, so decoding through
    // the base class still has to bring back the derived kind.
    const SCAspectRatio& decoded = *back;
    const SCAspectRatio& original = *ratio;
    EXPECT_EQ(typeid(decoded), typeid(original));
  }
  // The placeholder, and a standard ratio of another size, decode to nil.
  foundation::Error error;
  EXPECT_FALSE(foundation::KeyedUnarchiver::unarchivedObjectOfClass<SCAspectRatio>(
      *foundation::KeyedArchiver::archivedData(SCAspectRatio::placeholderRatio()), allowed, &error));
  EXPECT_TRUE(error.domain().empty());
  auto standard = *foundation::KeyedArchiver::archivedData(ratios[1]);
  auto changed = edited(standard, [](Dictionary& root) {
    // 3 x 4 is not among the standard sizes, so the class refuses it although the archive is well
    // formed.
    valuesOf(root, "SCStandardRatio")->set("size", Value(Dictionary{{"$size", foundation::Array{Value(3.0), Value(4.0)}}}));
  });
  EXPECT_FALSE(foundation::KeyedUnarchiver::unarchivedObjectOfClass<SCAspectRatio>(changed, allowed));

  auto bounds = SCBounds::boundsWithSize({3000, 2000}, 270, 4);
  bounds->setStraightenAngle(-1);
  auto back = foundation::KeyedUnarchiver::unarchivedObjectOfClass<SCBounds>(
      *foundation::KeyedArchiver::archivedData(bounds), allowed);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(*bounds));
  EXPECT_EQ(back->initialStraightenAngle(), 4);
  EXPECT_EQ(back->straightenAngle(), -1);
  EXPECT_TRUE(back->isModified());
}

TEST(GeometryArchive, MalformedArchivesGiveNoSettings) {
  const Data valid = *edgeOfEverything()->archivedData();
  // Shows that the unedited archive decodes, so that a refusal below comes from the edit.
  ASSERT_TRUE(SCGeometrySettings::settingsWithArchivedData(valid));
  auto nested = [](int depth) {
    Value v(1);
    for (int i = 0; i < depth; ++i) v = Value(Dictionary{{"$array", foundation::Array{std::move(v)}}});
    return v;
  };
  const Value nan(std::nan(""));
  struct Case {
    const char* what;
    Data data;
  };
  const Case cases[] = {
      {"no data", {}},
      {"no archive", Data{'b', 'p', 'l', 'i', 's', 't'}},
      {"another root class", *foundation::KeyedArchiver::archivedData(SCBounds::boundsWithSize({1, 1}))},
      {"an unknown class", edited(valid, [](Dictionary& root) {
         for (Value& entry : *root.find("$objects")->array())
           if (entry.dictionary()->get("$class").stringValue() == "SCBounds") entry.dictionary()->set("$class", "Other");
       })},
      {"bounds of another class", edited(valid, [](Dictionary& root) {
         // SCCustomRatio is a real archivable class, so here the refusal has to come from the type
         // expected for the bounds and not from an unknown name.
         for (Value& entry : *root.find("$objects")->array())
           if (entry.dictionary()->get("$class").stringValue() == "SCBounds")
             entry.dictionary()->set("$class", "SCCustomRatio");
       })},
      {"a crop of the wrong type", edited(valid, [](Dictionary& root) {
         // A rectangle written as text is refused; the archive keeps one as a dictionary with
         // $rect and four numbers.
         valuesOf(root, "SCGeometrySettings")->set("cropRect", "{{0, 0}, {10, 10}}");
       })},
      {"no bounds", edited(valid, [](Dictionary& root) { valuesOf(root, "SCGeometrySettings")->erase("bounds"); })},
      {"no held bounds", edited(valid, [](Dictionary& root) { valuesOf(root, "SCGeometrySettings")->erase("heldBounds"); })},
      {"no ratio", edited(valid, [](Dictionary& root) { valuesOf(root, "SCGeometrySettings")->erase("aspectRatio"); })},
      {"an empty crop", edited(valid, [](Dictionary& root) {
         valuesOf(root, "SCGeometrySettings")->set("cropRect", Value(Dictionary{{"$rect", foundation::Array{Value(0.0), Value(0.0), Value(0.0), Value(5.0)}}}));
       })},
      {"a crop that is not finite", edited(valid, [&](Dictionary& root) {
         // The bad number sits in the held crop, which has to be checked as well as the crop.
         valuesOf(root, "SCGeometrySettings")->set("heldCropRect", Value(Dictionary{{"$rect", foundation::Array{nan, Value(0.0), Value(5.0), Value(5.0)}}}));
       })},
      {"a bounds without size", edited(valid, [](Dictionary& root) {
         valuesOf(root, "SCBounds")->set("initialSize", Value(Dictionary{{"$size", foundation::Array{Value(0.0), Value(5.0)}}}));
       })},
      {"an angle that is not finite", edited(valid, [&](Dictionary& root) { valuesOf(root, "SCBounds")->set("rotationAngle", nan); })},
      {"no fixed content size", edited(valid, [](Dictionary& root) { valuesOf(root, "SCGeometrySettings")->erase("fixedContentSize"); })},
      {"a value nested too deep", edited(valid, [&](Dictionary& root) {
         valuesOf(root, "SCGeometrySettings")->set("bounds", nested(150));
       })},
  };
  for (const Case& c : cases) EXPECT_FALSE(SCGeometrySettings::settingsWithArchivedData(c.data)) << c.what;
  // Every truncation.
  for (std::size_t n = 0; n < valid.size(); ++n)
    EXPECT_FALSE(SCGeometrySettings::settingsWithArchivedData(Data(valid.begin(), valid.begin() + n))) << n;
  // The held bounds made the bounds themselves: decoded apart.
  auto shared = edited(valid, [](Dictionary& root) {
    // Both keys are made to refer to the same archived object, which could otherwise decode to one
    // shared instance.
    auto* values = valuesOf(root, "SCGeometrySettings");
    values->set("heldBounds", values->get("bounds"));
  });
  auto decoded = SCGeometrySettings::settingsWithArchivedData(shared);
  ASSERT_TRUE(decoded);
  EXPECT_NE(decoded->heldBounds(), decoded->bounds());
}

}  // namespace

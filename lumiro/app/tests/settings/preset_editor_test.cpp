// The preset editor over real presets: the resolution warning, the source
// and two-sided rules (with the task editor's exception), the more-options
// view per scan type, the scan type picture, the crop menu, the option
// observations and the compact layout.
#include "lumiro/app/SCPresetEditorController.h"

#include "appkit/tests/appkit_fixture.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"

namespace {

using foundation::Dictionary;
using foundation::Value;

// Capabilities of a scanner with the units asked for.
Dictionary capabilities(bool flatbed, bool flatbedDuplex, bool feeder, bool feederDuplex, bool sourcesListDuplex) {
  // A unit not asked for gets no key at all, which is different from a unit that says it has no
  // duplex. The sources list is there in either case.
  Dictionary caps;
  auto unit = [](bool duplex) {
    Dictionary d;
    d.set(kSCMCapabilityDuplexSupported, Value(duplex));
    return d;
  };
  if (flatbed) caps.set(kSCMCapabilityFlatBed, unit(flatbedDuplex));
  if (feeder) caps.set(kSCMCapabilityDocumentFeeder, unit(feederDuplex));
  // The list holds 0 in any case, and sourcesListDuplex adds a 1. That 1 is a second way to claim
  // two-sided scanning, apart from the flag inside each unit, so tests can set the two against
  // each other.
  std::vector<Value> sources{Value(std::int64_t(0))};
  if (sourcesListDuplex) sources.push_back(Value(std::int64_t(1)));
  caps.set(kSCMCapabilitySupportedScanSources, Value(sources));
  return caps;
}

// Gives each test a loaded editor on a fresh preset, for a scanner with a one-sided flatbed, a
// two-sided feeder and no 1 in its sources list. Tests that need other capabilities set them again
// on the same editor.
class PresetEditorTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    editor = SCPresetEditorController::create();
    editor->loadViewIfNeeded();
    editor->setDeviceCapabilities(capabilities(true, false, true, true, false));
    editor->setEditedPreset(preset);
  }
  // Changes the option on the preset itself and not through a control, so the editor has to notice
  // it by observing. A value that cannot be selected fails the test, which is why tests add
  // unusual values as choices first. The assertion leaves this helper only; the calling test runs
  // on.
  void select(const char* option, Value value) { ASSERT_TRUE(preset->option(option)->selectChoiceWithValue(value)); }

  // Declared before the editor, so the fixture lets go of the editor first and the preset is still
  // there when the editor gives up its observations.
  std::shared_ptr<SCPScanPreset> preset = SCPScanPreset::create();
  std::shared_ptr<SCPresetEditorController> editor;
};

TEST_F(PresetEditorTest, ResolutionWarningAbove600Only) {
  // 601 is the smallest whole number past the limit, so with 600 it pins the comparison as
  // strictly greater.
  preset->option(kSCMResolutionOptionName)->addChoice(std::make_shared<SCPPresetChoice>(Value(601), "601 dpi"));
  // The low value after 1200 checks that a warning already showing goes away again.
  const std::vector<std::pair<int, bool>> cases{{300, false}, {600, false}, {601, true}, {1200, true}, {75, false}};
  for (const auto& [dpi, warn] : cases) {
    SCOPED_TRACE(dpi);
    select(kSCMResolutionOptionName, Value(dpi));
    EXPECT_EQ(editor->shouldShowResolutionWarning(), warn);
    EXPECT_EQ(editor->resolutionWarningView()->isHidden(), !warn);
  }
}

TEST_F(PresetEditorTest, EstimatedSizeFollowsAreaResolutionAndColourAndTurnsRedAbove1024) {
  struct Case {
    int crop, dpi, mode;
    double megabytes;
    bool red;
  };
  // A4 is 8.27 x 11.69 inches; letter stands for sizes left to the scanner.
  const std::vector<Case> cases{
      {kSCMMetricCropSizeA4, 300, kSCMModeColor, 8.27 * 11.69 * 300 * 300 * 3 / 1048576, false},
      {kSCMMetricCropSizeA4, 300, kSCMModeGrayscale, 8.27 * 11.69 * 300 * 300 / 1048576, false},
      {kSCMCropSizeNone, 150, kSCMModeBlackAndWhite, 8.5 * 11 * 150 * 150 / 8.0 / 1048576, false},
      {kSCMUSCropSizeTabloid, 1200, kSCMModeColor, 11 * 17 * 1200 * 1200 * 3 / 1048576.0, false},
      {kSCMMetricCropSizeA3, 1600, kSCMModeColor, 11.69 * 16.54 * 1600 * 1600 * 3 / 1048576, true},
  };
  // A3 at 1600 dpi in colour comes to about 1416 MB, past the limit of 1024. The largest of the
  // other rows, tabloid at 1200 dpi, reaches about 770 MB and has to stay black.
  preset->option(kSCMResolutionOptionName)->addChoice(std::make_shared<SCPPresetChoice>(Value(1600), "1600 dpi"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.megabytes);
    select(kSCMCropOptionName, Value(c.crop));
    select(kSCMResolutionOptionName, Value(c.dpi));
    select(kSCMModeOptionName, Value(c.mode));
    ASSERT_TRUE(editor->estimatedSizeChoice());
    // Bytes per pixel are 3 for colour, 1 for grey and 1/8 for black and white, and a megabyte is
    // 1048576 bytes. The black and white row is about 0.25 MB, so a tolerance of 0.01 still tells
    // a wrong depth apart.
    EXPECT_NEAR(editor->estimatedSizeChoice()->value().doubleValue(), c.megabytes, 0.01);
    EXPECT_EQ(editor->estimatedSize()->stringValue(), editor->estimatedSizeChoice()->localizedName());
    EXPECT_EQ(editor->estimatedSize()->textColor(), c.red ? appkit::Color::redColor() : appkit::Color::blackColor());
  }
}

TEST_F(PresetEditorTest, SourceDecidesTwoSidedScanning) {
  struct Case {
    const char* what;
    int source;
    bool flatbedDuplex, feederDuplex, sourcesListDuplex, taskEditor;
    bool expected;
  };
  // For the flatbed, its own duplex flag decides and the sources list is ignored. For the feeder
  // and the automatic source, a 1 in the list is enough by itself, except in the task editor,
  // where the list does not count and the feeder needs its own flag.
  const std::vector<Case> cases{
      {"flatbed without duplex, even with the sources list", kSCMSourceFlatbed, false, false, true, false, false},
      {"flatbed that says duplex", kSCMSourceFlatbed, true, false, false, false, true},
      {"feeder with duplex", kSCMSourceDocumentFeeder, false, true, false, false, true},
      {"feeder without, sources list has 1", kSCMSourceDocumentFeeder, false, false, true, false, true},
      {"feeder without, no sources list", kSCMSourceDocumentFeeder, false, false, false, false, false},
      {"automatic without, sources list has 1", kSCMSourceAutomatic, false, false, true, false, true},
      {"task editor: feeder without, sources list has 1", kSCMSourceDocumentFeeder, false, false, true, true, false},
      {"task editor: automatic without, sources list has 1", kSCMSourceAutomatic, false, false, true, true, false},
      {"task editor: feeder with duplex", kSCMSourceDocumentFeeder, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One editor serves all rows, so each row sets the task editor flag, the capabilities and the
    // source anew; a value left from the row before would change the answer. Several rows in turn
    // use the feeder, so the answer has to follow the capabilities even when the source stays the
    // same.
    editor->setScanTaskEditorUI(c.taskEditor);
    editor->setDeviceCapabilities(capabilities(true, c.flatbedDuplex, true, c.feederDuplex, c.sourcesListDuplex));
    select(kSCMSourceOptionName, Value(c.source));
    EXPECT_EQ(editor->isDuplexerSupported(), c.expected);
    // A document then shows the two-sided view exactly with support.
    select(kSCMTypeOptionName, Value(kSCMTypeDocument));
    EXPECT_EQ(editor->currentMoreOptionView(),
              c.expected ? editor->duplexMoreOptionView() : editor->documentMoreOptionView());
  }
}

TEST_F(PresetEditorTest, MoreOptionsViewFollowsTheTypeAndTheEditorSizeFollowsIt) {
  select(kSCMTypeOptionName, Value(kSCMTypeAutomatic));
  ASSERT_EQ(editor->currentMoreOptionView(), nullptr);
  // Measured while no extra view is in the box, so each later height must be this plus the height
  // of the one view shown.
  const double baseHeight = editor->view()->frame().height();

  select(kSCMTypeOptionName, Value(kSCMTypePhoto));
  auto photo = editor->photoMoreOptionView();
  ASSERT_EQ(editor->currentMoreOptionView(), photo);
  EXPECT_EQ(photo->superview(), editor->presetBox()->contentView());
  EXPECT_DOUBLE_EQ(editor->view()->frame().height(), baseHeight + photo->frame().height());
  // Flush below the estimated size and with the bottom of the box's content.
  EXPECT_NEAR(photo->frame().minY(), 0, 0.5);
  EXPECT_NEAR(photo->frame().maxY(), editor->estimatedSize()->frame().minY(), 0.5);
  // The view is stretched to the box, whatever width it was loaded with.
  EXPECT_DOUBLE_EQ(photo->frame().width(), editor->presetBox()->contentView()->frame().width());

  // Photo to automatic: the photo view goes and none takes its place.
  select(kSCMTypeOptionName, Value(kSCMTypeAutomatic));
  EXPECT_EQ(editor->currentMoreOptionView(), nullptr);
  EXPECT_EQ(photo->superview(), nullptr);
  EXPECT_DOUBLE_EQ(editor->view()->frame().height(), baseHeight);

  select(kSCMTypeOptionName, Value(kSCMTypeDocument));
  select(kSCMSourceOptionName, Value(kSCMSourceDocumentFeeder));  // the feeder scans both sides
  EXPECT_EQ(editor->currentMoreOptionView(), editor->duplexMoreOptionView());
  // Were the one-sided view still in the box, the two would overlap or the height below would
  // count both.
  EXPECT_EQ(editor->documentMoreOptionView()->superview(), nullptr);
  EXPECT_DOUBLE_EQ(editor->view()->frame().height(), baseHeight + editor->duplexMoreOptionView()->frame().height());
}

TEST_F(PresetEditorTest, ScanTypePictureByTypeAndOrientation) {
  struct Case {
    int type, orientation;
    const char* image;
  };
  // The automatic type has a single picture without an orientation suffix; landscape is given here
  // to show that it is ignored.
  const std::vector<Case> cases{{kSCMTypeDocument, kSCMOrientationPortrait, "QXDoc_Por"},
                                {kSCMTypeDocument, kSCMOrientationLandscape, "QXDoc_Lan"},
                                {kSCMTypePhoto, kSCMOrientationPortrait, "QXPic_Por"},
                                {kSCMTypePhoto, kSCMOrientationLandscape, "QXPic_Lan"},
                                {kSCMTypeAutomatic, kSCMOrientationLandscape, "QXAuto"}};
  for (const auto& c : cases) {
    select(kSCMTypeOptionName, Value(c.type));
    select(kSCMOrientationOptionName, Value(c.orientation));
    EXPECT_EQ(editor->scanTypeImageName(), c.image);
  }
}

TEST_F(PresetEditorTest, ControlsAndOptionsFollowEachOther) {
  int modified = 0;
  // This observation is the one that remains in the count of 1 checked after the editor has moved
  // to another preset.
  auto watch = preset->observe("modified", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange&) { ++modified; });
  // The preset changed elsewhere: the derived values and pop-ups follow.
  select(kSCMDeskewOptionName, Value(true));
  select(kSCMDuplexOptionName, Value(kSCMDuplexOn));
  select(kSCMModeOptionName, Value(kSCMModeGrayscale));
  EXPECT_TRUE(editor->shouldStraightenSkewedPages());
  EXPECT_TRUE(editor->shouldScanBothSides());
  EXPECT_EQ(editor->straightenCheckBox()->state(), 1);
  EXPECT_EQ(editor->popUpForOption(kSCMModeOptionName)->titleOfSelectedItem(), "Grayscale");
  // Options set directly on the preset do not mark it modified; that is left to changes made
  // through the controls.
  EXPECT_EQ(modified, 0);

  // The user: each control changes its option and marks the preset modified.
  editor->straightenCheckBox()->performClick();
  EXPECT_FALSE(preset->valueOf(kSCMDeskewOptionName).boolValue());
  EXPECT_FALSE(editor->shouldStraightenSkewedPages());
  // This second check box was not clicked. It shows the same option, so it has to follow the first
  // one.
  EXPECT_EQ(editor->duplexStraightenCheckBox()->state(), 0);
  editor->bothSidesCheckBox()->performClick();
  EXPECT_EQ(preset->valueOf(kSCMDuplexOptionName).integerValue(), kSCMDuplexOff);
  auto mode = editor->popUpForOption(kSCMModeOptionName);
  mode->chooseItemAtIndex(mode->menu()->indexOfItemWithTitle("Black & White"));
  EXPECT_EQ(preset->valueOf(kSCMModeOptionName).integerValue(), kSCMModeBlackAndWhite);
  EXPECT_TRUE(preset->isModified());

  // Another preset: the old one is no longer observed, the new one shows.
  auto other = SCPScanPreset::create("Photos");
  // The editor must be observing here besides the test; otherwise the count of 1 after the switch
  // would prove nothing.
  ASSERT_GT(preset->observationCount(), 1u);
  editor->setEditedPreset(other);
  EXPECT_EQ(preset->observationCount(), 1u);  // the test's own
  // The old preset stands at Black & White by now, so "Color" can only come from the new one.
  EXPECT_EQ(editor->popUpForOption(kSCMModeOptionName)->titleOfSelectedItem(), "Color");
  EXPECT_FALSE(editor->shouldStraightenSkewedPages());
  EXPECT_EQ(editor->presetBoxTitle(), "Scan Presets (Photos)");
  EXPECT_EQ(editor->presetBox()->title(), "Scan Presets (Photos)");
  // Destroying the editor has to withdraw its observations. The test does not observe this preset,
  // so nothing may remain.
  editor.reset();
  EXPECT_EQ(other->observationCount(), 0u);
}

TEST_F(PresetEditorTest, CropMenuOffersTheUserChoicesOnly) {
  auto crop = preset->option(kSCMCropOptionName);
  // Added after the editor took the preset, so the menu has to read the choices again when it
  // updates. The divider title turns a choice into a separator item, whatever its value.
  crop->addChoice(std::make_shared<SCPPresetChoice>(Value(99), kSCCropMenuDividerTitle));
  crop->addChoice(std::make_shared<SCPPresetChoice>(Value(100), "Business Card"));
  auto menu = editor->cropMenu();
  ASSERT_EQ(menu->title(), kSCCropMenuTitle);
  // A crop that is not specified still shows its name on the pop-up.
  ASSERT_EQ(preset->valueOf(kSCMCropOptionName).integerValue(), kSCMCropSizeNotSpecified);
  auto popUp = editor->popUpForOption(kSCMCropOptionName);
  ASSERT_TRUE(popUp);
  ASSERT_TRUE(popUp->popUpCell().menuItem());
  EXPECT_EQ(popUp->popUpCell().menuItem()->title(), "Not Specified");
  EXPECT_TRUE(popUp->isEnabled());
  menu->update();
  std::vector<std::string> titles;
  for (const auto& item : menu->items()) titles.push_back(item->isSeparatorItem() ? "---" : item->title());
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.front(), "None");  // the "not specified" marker is never offered
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Not Specified"), 0);
  EXPECT_EQ(titles[titles.size() - 2], "---");
  EXPECT_EQ(titles.back(), "Business Card");
  // The count the editor reports includes the separator and leaves out the marker, just as the
  // filled menu does.
  EXPECT_EQ(static_cast<long>(titles.size()), editor->numberOfItemsInMenu(*menu));

  // Enabled by the choice; a type change enables all before they are checked again.
  crop->choiceWithValue(Value(kSCMMetricCropSizeA4))->setEnabled(false);
  menu->update();
  auto a4 = menu->itemWithTitle("A4");
  ASSERT_TRUE(a4);
  EXPECT_FALSE(a4->isEnabled());
  select(kSCMTypeOptionName, Value(kSCMTypePhoto));
  // Checked before the next update, on the item held since before the type change.
  EXPECT_TRUE(a4->isEnabled());
  menu->update();
  // Looked up again instead of using a4, so the check also holds if the update replaced the items.
  // The choice is still disabled, so the item is too.
  EXPECT_FALSE(menu->itemWithTitle("A4")->isEnabled());

  // Choosing an item sets the crop option.
  menu->performActionForItemAtIndex(menu->indexOfItemWithTitle("Business Card"));
  EXPECT_EQ(preset->valueOf(kSCMCropOptionName).integerValue(), 100);
  EXPECT_TRUE(preset->isModified());
  EXPECT_EQ(popUp->popUpCell().menuItem()->title(), "Business Card");

  // Other menus are not served.
  auto other = std::make_shared<appkit::Menu>("presets");
  EXPECT_EQ(editor->numberOfItemsInMenu(*other), 0);
  auto item = std::make_shared<appkit::MenuItem>("x", "");
  other->addItem(item);
  // An item of a foreign menu is left enabled, so the editor does not switch off what it does not
  // manage.
  EXPECT_TRUE(editor->validateMenuItem(*item));
}

TEST_F(PresetEditorTest, CompactLayoutForTheTaskEditor) {
  auto compact = SCPresetEditorController::create(kSCSmallPresetEditorLayout);
  compact->setScanTaskEditorUI(true);
  // A one-sided feeder with a 1 in the sources list is the pairing on which the two editors
  // disagree: the normal one would call it two-sided, the task editor does not.
  compact->setDeviceCapabilities(capabilities(true, false, true, false, true));
  compact->setEditedPreset(preset);
  // Here the view loads last, the reverse of SetUp, so a preset and capabilities set before any
  // control exists must still show once it does.
  compact->loadViewIfNeeded();
  EXPECT_TRUE(compact->isCompact());
  EXPECT_LT(compact->view()->frame().width(), editor->view()->frame().width());
  // No scan type picture; every option still has its control.
  EXPECT_EQ(compact->scanTypeImageView(), nullptr);
  for (const char* option : {kSCMTypeOptionName, kSCMSourceOptionName, kSCMOrientationOptionName, kSCMModeOptionName,
                             kSCMResolutionOptionName, kSCMCropOptionName, kSCMOptimizeOptionName, kSCMBindingsOptionName})
    EXPECT_TRUE(compact->popUpForOption(option)) << option;
  // The feeder without its own duplex gives no two-sided view here.
  select(kSCMTypeOptionName, Value(kSCMTypeDocument));
  select(kSCMSourceOptionName, Value(kSCMSourceDocumentFeeder));
  EXPECT_FALSE(compact->isDuplexerSupported());
  EXPECT_EQ(compact->currentMoreOptionView(), compact->documentMoreOptionView());
  // Both editors show the same preset and follow it.
  EXPECT_EQ(compact->popUpForOption(kSCMSourceOptionName)->titleOfSelectedItem(), "Document Feeder");
  EXPECT_EQ(editor->popUpForOption(kSCMSourceOptionName)->titleOfSelectedItem(), "Document Feeder");
}

}  // namespace

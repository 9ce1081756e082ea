// The save sheet's destinations: the current folder and five recent ones
// across sheets and runs (read back from the defaults), the recent places
// offered only when they add something, the open panel's answers, and
// folders deleted while the sheet is open.
#include <filesystem>

#include "lumiro/app/SCSaveWindowController.h"
#include "saving_fixture.h"

namespace {

using savingtest::SavingTest;

std::vector<std::string> pathsOf(const std::vector<std::shared_ptr<SCFilePresenter>>& destinations) {
  std::vector<std::string> out;
  for (const auto& d : destinations) out.push_back(d->URL().path());
  return out;
}

class SaveWindowTest : public SavingTest {
 protected:
  // Picks the folder through "Choose…" and the open panel.
  void choose(SCSaveWindowController& sheet, const std::string& path) {
    panels->choose({path});
    sheet.selectDestination();
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet.currentDestination()->URL().path() == path; }));
  }
  std::shared_ptr<appkit::MenuItem> selectedItem(SCSaveWindowController& sheet) {
    return sheet.destinationPopUp()->selectedItem();
  }
};

TEST_F(SaveWindowTest, SixFoldersLeaveFiveRecentMostRecentFirstAlsoInTheNextRun) {
  std::vector<std::string> folders;
  for (int i = 1; i <= 6; ++i) folders.push_back(folder("f" + std::to_string(i)));
  {
    auto sheet = SCSaveWindowController::create();
    EXPECT_EQ(sheet->currentDestination()->URL().path(), pictures());  // nothing used before
    EXPECT_FALSE(sheet->isRecentDestinationsAvailable());
    for (const auto& f : folders) choose(*sheet, f);
    EXPECT_EQ(sheet->currentDestination()->URL().path(), folders[5]);
    EXPECT_EQ(pathsOf(sheet->recentDestinations()),
              (std::vector<std::string>{folders[4], folders[3], folders[2], folders[1], folders[0]}));
    // The pop-up: item 123 shows the current folder, the recent items follow the list.
    EXPECT_EQ(selectedItem(*sheet)->tag(), kSCCurrentDestinationItemTag);
    EXPECT_EQ(selectedItem(*sheet)->title(), "f6");
    std::vector<std::string> recentTitles;
    for (const auto& item : sheet->destinationPopUp()->menu()->items())
      if (item->tag() == kSCRecentDestinationItemTag && !item->isHidden()) recentTitles.push_back(item->title());
    EXPECT_EQ(recentTitles, (std::vector<std::string>{"f5", "f4", "f3", "f2", "f1"}));
    // A recent item chosen in the pop-up becomes current; the current one enters the list.
    auto menu = sheet->destinationPopUp()->menu();
    sheet->destinationPopUp()->chooseItemAtIndex(menu->indexOfItemWithTitle("f3"));
    EXPECT_EQ(sheet->currentDestination()->URL().path(), folders[2]);
    EXPECT_EQ(pathsOf(sheet->recentDestinations()),
              (std::vector<std::string>{folders[5], folders[4], folders[3], folders[2], folders[1]}));
    sheet->cancel();  // keeps the destinations too
  }
  foundation::UserDefaults::resetStandard();  // a fresh run reads the file
  auto next = SCSaveWindowController::create();
  EXPECT_EQ(next->currentDestination()->URL().path(), folders[2]);
  EXPECT_EQ(pathsOf(next->recentDestinations()),
            (std::vector<std::string>{folders[5], folders[4], folders[3], folders[2], folders[1]}));
  // The stored current one is the very object in the list.
  EXPECT_EQ(next->recentDestinations()[3], next->currentDestination());
}

TEST_F(SaveWindowTest, RecentPlacesOfferedOnlyWhenTheyAddAFolder) {
  std::string a = folder("a");
  auto sheet = SCSaveWindowController::create();
  auto recentPlaces = sheet->destinationPopUp()->menu()->itemWithTag(kSCRecentPlacesItemTag);
  EXPECT_TRUE(recentPlaces->isHidden());
  choose(*sheet, a);  // Pictures becomes recent
  EXPECT_TRUE(sheet->isRecentDestinationsAvailable());
  EXPECT_FALSE(recentPlaces->isHidden());
  // Back to Pictures: the single recent entry is the current folder itself.
  choose(*sheet, pictures());
  ASSERT_EQ(sheet->recentDestinations().size(), 2u);
  sheet->removeRecentDestination(sheet->recentDestinations()[0]);  // leaves Pictures alone
  EXPECT_EQ(pathsOf(sheet->recentDestinations()), std::vector<std::string>{pictures()});
  EXPECT_FALSE(sheet->isRecentDestinationsAvailable());
  EXPECT_TRUE(recentPlaces->isHidden());
  sheet->menuNeedsUpdate(*sheet->destinationPopUp()->menu());
  for (const auto& item : sheet->destinationPopUp()->menu()->items())
    if (item->tag() == kSCRecentDestinationItemTag) {
      EXPECT_TRUE(item->isHidden());
    }
}

TEST_F(SaveWindowTest, OpenPanelAsksForOneFolderAndCancelKeepsTheCurrentOne) {
  std::string a = folder("a");
  auto sheet = SCSaveWindowController::create();
  choose(*sheet, a);
  auto shown = panels->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_FALSE(shown[0].canChooseFiles());
  EXPECT_TRUE(shown[0].canChooseDirectories());
  EXPECT_TRUE(shown[0].canCreateDirectories());
  EXPECT_FALSE(shown[0].allowsMultipleSelection());
  EXPECT_EQ(shown[0].directoryURL()->path(), pictures());  // starts in the current one
  EXPECT_EQ(shown[0].prompt(), "Choose");

  // "Choose…" was the selected item when the panel was cancelled.
  auto menu = sheet->destinationPopUp()->menu();
  sheet->destinationPopUp()->selectItemAtIndex(menu->numberOfItems() - 1);
  panels->cancel();
  sheet->selectDestination();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return selectedItem(*sheet)->tag() == kSCCurrentDestinationItemTag; }));
  EXPECT_EQ(sheet->currentDestination()->URL().path(), a);
  EXPECT_EQ(panels->unscriptedCount(), 0u);
}

TEST_F(SaveWindowTest, FoldersDeletedWhileTheSheetIsOpenLeaveAndPicturesTakesTheCurrentPlace) {
  std::string a = folder("a"), b = folder("b"), c = folder("c");
  auto sheet = SCSaveWindowController::create();
  choose(*sheet, a);
  choose(*sheet, b);
  choose(*sheet, c);
  ASSERT_EQ(pathsOf(sheet->recentDestinations()), (std::vector<std::string>{b, a, pictures()}));
  std::filesystem::remove(a);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->recentDestinations().size() == 2; }));
  EXPECT_EQ(pathsOf(sheet->recentDestinations()), (std::vector<std::string>{b, pictures()}));
  EXPECT_EQ(sheet->destinationPopUp()->menu()->indexOfItemWithTitle("a"), -1);

  std::filesystem::remove(c);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->currentDestination()->URL().path() == pictures(); }));
  EXPECT_EQ(selectedItem(*sheet)->title(), std::filesystem::path(pictures()).filename().string());
  EXPECT_EQ(pathsOf(sheet->recentDestinations()), (std::vector<std::string>{b, pictures()}));

  // A stored folder that is gone is replaced by Pictures in the next sheet.
  choose(*sheet, b);
  sheet->cancel();
  std::filesystem::remove(b);
  auto next = SCSaveWindowController::create();
  EXPECT_EQ(next->currentDestination()->URL().path(), pictures());
  EXPECT_TRUE(next->recentDestinations().empty() ||
              pathsOf(next->recentDestinations()) == std::vector<std::string>{pictures()});
}

}  // namespace

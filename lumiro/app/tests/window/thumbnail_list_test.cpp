// The page list's thumbnails: the table over a real page list of image
// files, driven by mouse and key events through a window: the header row,
// selection both ways, row heights following the width, reordering by
// dragging rows, forward delete, and the drawing of one thumbnail.
#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/scroll_view.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "appkit/bezier_path.h"
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCScanThumbnailPreviewCell.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScannedImageListTVController.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "testsupport/testsupport.h"

namespace {

using appkit::Event;
using appkit::EventType;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

// The main window as the list sees it: its page list and the scan flag.
class HostWindow : public SCScanWindowController {
 public:
  std::shared_ptr<SCScanDocumentManager> pages = std::make_shared<SCScanDocumentManager>();
  bool scanning = false;
  std::shared_ptr<SCScanDocumentManager> documentManager() override { return pages; }
  void updateWindowMinSize() override {}
  void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) override {
    pages->addDocuments(documents);
  }
  bool canTerminateApplication() override { return true; }
  void setIsScanDocSave(bool) override {}
  void setDocumentEdited(bool) override {}
  std::shared_ptr<SCPScanDevice> currentScanDevice() override { return nullptr; }
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>&) override {}
  bool isScanInProgress() override { return scanning; }
  void saveScannedImagesAndPerformBlock(std::function<void()>) override {}
  void closeMenuPopovers() override {}
};

class ThumbnailListTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = appkit::Window::create(Rect(0, 0, 400, 420));
    scroll = std::make_shared<appkit::ScrollView>(Rect(0, 0, 180, 420));
    table = std::make_shared<SCScannedImageListTV>(Rect(0, 0, 180, 0));
    table->setAutoresizingMask(appkit::kViewWidthSizable);
    table->addTableColumn({.identifier = kSCScannedImagesColumnIdentifier, .width = 180});
    scroll->setDocumentView(table);
    window->contentView()->addSubview(scroll);
    window->makeKeyAndOrderFront();
    list = SCScannedImageListTVController::create();
    list->setThumbnailView(table);
    list->setScanWindowController(host);
    list->awakeFromNib();
  }
  void TearDown() override {
    list->teardown();
    AppKitTest::TearDown();
  }

  // Pages of these names from image files of these sizes, added to the list.
  void addPages(std::initializer_list<const char*> names, int w = 40, int h = 30) {
    std::vector<std::shared_ptr<SCScanDocument>> added;
    for (const char* name : names) {
      const std::string path = files / (std::string(name) + ".png");
      ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(w, h, {200, 30, 30, 255}), {}}));
      added.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)));
      ASSERT_TRUE(added.back());
    }
    host->openScanDocuments(added);
  }
  std::vector<std::string> pageNames() const {
    std::vector<std::string> names;
    for (const auto& p : host->pages->scanDocuments())
      names.push_back(std::filesystem::path(p->originalImage()->URL()->path()).stem().string());
    return names;
  }
  long currentIndex() const {
    const auto& all = host->pages->scanDocuments();
    auto it = std::find(all.begin(), all.end(), host->pages->currentDocument());
    return it == all.end() ? -1 : long(it - all.begin());
  }
  // A point of the row (fraction 0 at its top edge, 1 at its bottom), in the window.
  Point at(long row, double fraction = 0.5) const {
    const Rect r = table->rectOfRow(row);
    return table->convertPointToView(Point{r.midX(), r.minY() + r.height() * fraction}, nullptr);
  }
  void send(EventType type, Point p) { window->sendEvent(Event::mouseEvent(type, p, 0, window)); }
  void click(Point p) {
    send(EventType::LeftMouseDown, p);
    send(EventType::LeftMouseUp, p);
  }
  void drag(Point from, Point to) {
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, Point{from.x, from.y + (to.y > from.y ? 6 : -6)});
    send(EventType::LeftMouseDragged, to);
    send(EventType::LeftMouseUp, to);
  }
  void key(const std::string& characters, unsigned short code) {
    window->makeFirstResponder(table);
    window->sendEvent(Event::keyEvent(EventType::KeyDown, 0, window, characters, characters, code));
  }
  static std::string forwardDelete() {
    std::string s;
    foundation::appendUTF8(s, appkit::keys::kForwardDelete);
    return s;
  }

  testsupport::TempDir files{"lumiro-thumbnails"};
  std::shared_ptr<HostWindow> host = std::make_shared<HostWindow>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::ScrollView> scroll;
  std::shared_ptr<SCScannedImageListTV> table;
  std::shared_ptr<SCScannedImageListTVController> list;
};

TEST_F(ThumbnailListTest, AnEmptyListShowsOnlyTheHeaderWhichTakesNoClick) {
  ASSERT_EQ(table->numberOfRows(), 1);
  const auto header = list->tableViewObjectValueForTableColumn(*table, &table->tableColumns()[0], 0);
  EXPECT_EQ(header.value.stringValue(), "  " + foundation::Bundle::mainBundle()->localizedString("SCANNED_ITEMS", {}));
  EXPECT_FALSE(header.image);
  EXPECT_TRUE(list->tableViewIsGroupRow(*table, 0));
  EXPECT_EQ(table->rectOfRow(0).height(), 16);
  EXPECT_FALSE(table->allowsEmptySelection());
  EXPECT_FALSE(table->allowsMultipleSelection());
  EXPECT_TRUE(std::dynamic_pointer_cast<SCScanThumbnailPreviewCell>(table->tableColumns()[0].dataCell));
  click(at(0));
  EXPECT_EQ(table->selectedRow(), -1);
  // The header still draws its text in the table.
  auto bitmap = appkit::renderView(*table);
  ASSERT_TRUE(bitmap);
}

TEST_F(ThumbnailListTest, SelectionFollowsClicksAndThePageList) {
  addPages({"a", "b", "c", "d"});
  ASSERT_EQ(table->numberOfRows(), 5);
  click(at(2));
  EXPECT_EQ(currentIndex(), 1);
  EXPECT_EQ(table->selectedRow(), 2);
  click(at(0));  // the header: the selection stays
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_EQ(currentIndex(), 1);

  // A page selected elsewhere selects its row and scrolls it into view
  // (the window shows about three rows of 135 points).
  host->pages->selectDocumentAtIndex(3);
  EXPECT_EQ(table->selectedRow(), 4);
  const Rect visible = scroll->documentVisibleRect();
  EXPECT_GE(table->rectOfRow(4).minY(), visible.minY());
  EXPECT_LE(table->rectOfRow(4).maxY(), visible.maxY() + 1e-9);
  EXPECT_GT(visible.minY(), 0);

  // Arrow keys move to the next page row, never onto the header.
  key(std::string("\xEF\x9C\x80"), appkit::keycodes::kUpArrow);  // U+F700
  EXPECT_EQ(currentIndex(), 2);
  host->pages->selectDocumentAtIndex(0);
  key(std::string("\xEF\x9C\x80"), appkit::keycodes::kUpArrow);
  EXPECT_EQ(table->selectedRow(), 1);

  // During a scan clicks select nothing.
  host->scanning = true;
  click(at(3));
  EXPECT_EQ(currentIndex(), 0);
}

TEST_F(ThumbnailListTest, RowHeightsAreThreeQuartersOfTheWidthAndFollowLargeWidthChanges) {
  addPages({"a", "b"});
  EXPECT_EQ(table->rectOfRow(1).height(), 135);
  EXPECT_EQ(table->frame().height(), 16 + 2 * 135);

  // 10 % wider: the rows keep their height until the next reload.
  scroll->setFrameSize(Size{198, 420});
  EXPECT_EQ(table->frame().width(), 198);
  EXPECT_EQ(table->rectOfRow(1).height(), 135);
  table->reloadData();
  EXPECT_DOUBLE_EQ(table->rectOfRow(1).height(), 148.5);
  EXPECT_DOUBLE_EQ(table->rectOfRow(2).height(), 148.5);

  // 20 % wider than that: every row at once, the table as high as its rows.
  scroll->setFrameSize(Size{237.6, 420});
  EXPECT_DOUBLE_EQ(table->rectOfRow(1).height(), 178.2);
  EXPECT_DOUBLE_EQ(table->rectOfRow(2).height(), 178.2);
  EXPECT_EQ(table->rectOfRow(0).height(), 16);
  EXPECT_DOUBLE_EQ(table->frame().height(), 16 + 2 * 178.2);

  // Narrower by a third: measured again too.
  scroll->setFrameSize(Size{158.4, 420});
  EXPECT_DOUBLE_EQ(table->rectOfRow(2).height(), 118.8);
}

TEST_F(ThumbnailListTest, DraggingRowsReordersThePages) {
  addPages({"a", "b", "c", "d"});
  // Onto a row: refused.
  drag(at(3), at(1, 0.5));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Above row 1: to the start of the list.
  drag(at(3), at(1, 0.1));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"c", "a", "b", "d"}));
  // Just below a row is above the next one.
  drag(at(1), at(2, 0.9));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "c", "b", "d"}));
  // Above the header (row 0): refused.
  drag(at(2), at(0, 0.1));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "c", "b", "d"}));
  // The header itself does not drag.
  drag(at(0), at(3, 0.9));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "c", "b", "d"}));

  // During a scan no drag starts and nothing is put on the pasteboard.
  auto board = appkit::Pasteboard::pasteboardWithName(appkit::kDragPasteboardName);
  const long changes = board->changeCount();
  host->scanning = true;
  drag(at(3), at(1, 0.1));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "c", "b", "d"}));
  EXPECT_EQ(board->changeCount(), changes);
}

TEST_F(ThumbnailListTest, DropsAreRefusedDuringAScanAndStaleRowsHaveNoEffect) {
  addPages({"a", "b", "c"});
  auto board = appkit::Pasteboard::pasteboardWithName(appkit::kDragPasteboardName);
  const appkit::DraggingInfo info(board, table.get());
  ASSERT_TRUE(list->tableViewWriteRowsWithIndexes(*table, foundation::IndexSet{3}, *board));
  EXPECT_EQ(board->types(), std::vector<std::string>{kSCScanDocumentIndexPboardType});
  EXPECT_EQ(SCScannedImageListTVController::unarchivedRows(*board->dataForType(kSCScanDocumentIndexPboardType)),
            foundation::IndexSet{3});
  EXPECT_FALSE(list->tableViewWriteRowsWithIndexes(*table, foundation::IndexSet{0, 2}, *board));

  host->scanning = true;
  EXPECT_FALSE(list->tableViewAcceptDrop(*table, info, 1, appkit::TableViewDropOperation::Above));
  host->scanning = false;

  // A page left the list during the drag: row 3 is no page any more.
  host->pages->deleteDocuments({host->pages->scanDocuments()[0]});
  EXPECT_TRUE(list->tableViewAcceptDrop(*table, info, 1, appkit::TableViewDropOperation::Above));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"b", "c"}));
  // Data that is no row archive is taken without effect too.
  board->declareTypes({kSCScanDocumentIndexPboardType}, nullptr);
  board->setData(foundation::Data{'x', 'y'}, kSCScanDocumentIndexPboardType);
  EXPECT_TRUE(list->tableViewAcceptDrop(*table, info, 1, appkit::TableViewDropOperation::Above));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(ThumbnailListTest, ForwardDeleteDeletesTheCurrentPageButNotDuringAScan) {
  addPages({"a", "b", "c"});
  click(at(2));
  host->scanning = true;
  key(forwardDelete(), appkit::keycodes::kForwardDelete);
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "b", "c"}));
  host->scanning = false;
  key(forwardDelete(), appkit::keycodes::kForwardDelete);
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(table->numberOfRows(), 3);
  EXPECT_EQ(table->selectedRow(), currentIndex() + 1);
}

struct FitCase {
  Size image;
  Rect target, expected;
};

TEST(ThumbnailCellGeometry, LandscapeFitsAsTheTurnedPortrait) {
  const FitCase cases[] = {
      {{3000, 2000}, {0, 0, 100, 75}, {12.5, 12.5, 75, 50}},
      {{2000, 3000}, {0, 0, 100, 75}, {25, 0, 50, 75}},
      {{1000, 1000}, {10, 20, 100, 75}, {22.5, 20, 75, 75}},
      {{400, 100}, {0, 0, 100, 100}, {0, 37.5, 100, 25}},
      {{0, 100}, {0, 0, 100, 80}, {50, 40, 0, 0}},
  };
  for (const auto& c : cases) {
    const Rect r = SCScanThumbnailPreviewCell::displayRectForImageWithSize(c.image, c.target);
    EXPECT_NEAR(r.minX(), c.expected.minX(), 1e-4) << foundation::toString(c.image);
    EXPECT_NEAR(r.minY(), c.expected.minY(), 1e-4) << foundation::toString(c.image);
    EXPECT_NEAR(r.width(), c.expected.width(), 1e-4) << foundation::toString(c.image);
    EXPECT_NEAR(r.height(), c.expected.height(), 1e-4) << foundation::toString(c.image);
  }
  EXPECT_EQ(SCScanThumbnailPreviewCell::rectByRoundingSizeAndOriginValesOfRect(Rect(1.5, -2.5, 3.2, 4)),
            Rect(1, -3, 4, 4));
  EXPECT_EQ(SCScanThumbnailPreviewCell::sharedShadow(),
            appkit::Shadow(Size{4, -4}, 6, appkit::Color::colorWithCalibratedWhite(0, 0.5)));
}

// A flipped view that draws one thumbnail cell over its bounds.
class CellView : public appkit::View {
 public:
  using appkit::View::View;
  std::shared_ptr<SCScanThumbnailPreviewCell> cell = std::make_shared<SCScanThumbnailPreviewCell>();
  bool isFlipped() const override { return true; }
  void drawRect(const Rect&) override {
    appkit::Color::whiteColor().setFill();
    appkit::rectFill(bounds());
    cell->drawWithFrame(bounds(), *this);
  }
};

TEST_F(ThumbnailListTest, TheThumbnailDrawsUprightWithItsShadowInAFlippedView) {
  // 300 x 200 pixels, blue in the top half, red below; the cell of 116 x 91
  // leaves a target of 100 x 75, so the image covers 75 x 50 at (20.5, 20.5)
  // from the cell's top left, drawn at (20, 20) .. (95, 70) once rounded.
  auto view = std::make_shared<CellView>(Rect(0, 0, 116, 91));
  view->cell->setImage(appkit::Image::imageWithBitmap(
      appkit::testing::solidBitmap(300, 200, {220, 0, 0, 255}, appkit::testing::Pixel{0, 0, 220, 255})));
  auto bitmap = appkit::renderView(*view);
  ASSERT_TRUE(bitmap);
  using appkit::testing::near;
  using appkit::testing::pixelAt;
  // pixelAt reads y-up: the top of the view is y 91.
  EXPECT_TRUE(near(pixelAt(*bitmap, 58, 60), {0, 0, 220, 255}));      // upper half blue
  EXPECT_TRUE(near(pixelAt(*bitmap, 58, 30), {220, 0, 0, 255}));      // lower half red
  EXPECT_TRUE(near(pixelAt(*bitmap, 58, 69), {0, 0, 220, 255}));      // rounded out to 70
  EXPECT_TRUE(near(pixelAt(*bitmap, 10, 45), {255, 255, 255, 255}));  // left of it: nothing
  // The shadow falls below and to the right, not above.
  EXPECT_LT(pixelAt(*bitmap, 60, 18)[0], 235);
  EXPECT_LT(pixelAt(*bitmap, 97, 45)[0], 235);
  EXPECT_TRUE(near(pixelAt(*bitmap, 60, 84), {255, 255, 255, 255}, 6));

  const Rect none = view->cell->expansionFrameWithFrame(view->bounds(), *view);
  EXPECT_EQ(none, Rect{});
}

}  // namespace

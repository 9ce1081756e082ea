// The text form of a view tree: classes, frames, texts with their alignment,
// images by name or size, hidden views and accessibility, one indented line
// per view.
#include "appkit/view_tree_dump.h"

#include <gtest/gtest.h>

#include "appkit/image.h"
#include "appkit/image_view.h"
#include "appkit/text_field.h"
#include "appkit/view.h"
#include "appkit_fixture.h"

namespace appkit::testing {
namespace {

// Builds a small tree of a label and two nested image views and compares its whole dump with one
// literal, so any change in spacing, order, quoting or number format shows up here.
class ViewTreeDump : public AppKitTest {};

TEST_F(ViewTreeDump, DescribesEachViewOnItsOwnLine) {
  auto root = std::make_shared<View>(foundation::Rect(0, 0, 300, 100));
  auto label = TextField::labelWithString("Status \"now\"");
  // The x of 10.004 is expected back as 10 while the width keeps its 80.5, so tiny fractions are
  // rounded away and real ones stay.
  label->setFrame(foundation::Rect(10.004, 20, 80.5, 17));
  label->setAlignment(TextAlignment::Right);
  label->accessibility().value = "Status";
  label->cell()->accessibility().description = "Printer status";
  auto picture = std::make_shared<ImageView>(foundation::Rect(200, 10, 64, 64));
  auto named = Image::imageWithSize({32, 32});
  ASSERT_TRUE(named->setName("DumpTestPicture"));
  picture->setImage(named);
  // Has no name, so the dump falls back to the image's size, and sits inside picture, which
  // indents it by four spaces.
  auto unnamed = std::make_shared<ImageView>(foundation::Rect(0, 0, 10, 10));
  unnamed->setImage(Image::imageWithSize({12, 8}));
  unnamed->setHidden(true);
  unnamed->accessibility().roleDescription = "Logo";
  root->addSubview(label);
  root->addSubview(picture);
  picture->addSubview(unnamed);

  EXPECT_EQ(describeViewTree(*root),
            "appkit::View (0, 0, 300, 100)\n"
            "  appkit::TextField (10, 20, 80.5, 17) text=\"Status \\\"now\\\"\" align=right value=\"Status\" "
            "cell.description=\"Printer status\"\n"
            "  appkit::ImageView (200, 10, 64, 64) image=\"DumpTestPicture\"\n"
            "    appkit::ImageView (0, 0, 10, 10) hidden image=12x8 roleDescription=\"Logo\"\n");
  // Gives the name up again, so that it does not linger for later tests.
  named->setName("");
}

}  // namespace
}  // namespace appkit::testing

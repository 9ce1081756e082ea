// Renders every one of Lumiro's drawn controls, in their states, into one
// PNG file: LumiroControlsGallery OUTPUT.png [IMAGE-FOLDER]. The images are
// those of the folder (Lumiro's resources), by file name without ".png".
// It prints one line per control, "place NAME X Y WIDTH HEIGHT", top-left
// picture coordinates.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "appkit/image.h"
#include "appkit/layout_constraint.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "lumiro/app/SCButtonView.h"
#include "lumiro/app/SCCheckbox.h"
#include "lumiro/app/SCMenu.h"
#include "lumiro/app/SCNumberFormatter.h"
#include "lumiro/app/SCPlainViews.h"
#include "lumiro/app/SCPopUpButton.h"
#include "lumiro/app/SCProgressIndicator.h"
#include "lumiro/app/SCRoundedButton.h"
#include "lumiro/app/SCSliderCell.h"
#include "lumiro/app/SCTextCells.h"
#include "lumiro/app/SCUserAssistingView.h"
#include "lumiro/pages/SCCollapsibleBox.h"

namespace {

using foundation::Rect;

// Builds one window whose content view holds each control at a fixed frame, then writes that
// window to the PNG in a single step at the end. Control runs straight down main: load the named
// images, create and set up each view, hand it to Gallery::add, render. Image loading comes first
// because views look their pictures up by name. Gallery::add both attaches a view and prints its
// place, so a view's frame must be final before it is added. Frames count y upwards from the
// bottom, while the printed places count from the top, and kHeight links the two.
constexpr double kWidth = 760, kHeight = 660;

// Names hold their images weakly: the caller keeps them.
std::vector<std::shared_ptr<appkit::Image>> loadImages(const std::string& folder) {
  // Files that do not decode, or whose name is refused by setName, are left out of the result.
  std::vector<std::shared_ptr<appkit::Image>> images;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty loop instead of an
  // exception, and the gallery is drawn without these images.
  for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // The comparison is case-sensitive, so a file ending in ".PNG" is skipped.
    if (entry.path().extension() != ".png") continue;
    auto image = appkit::Image::imageWithContentsOfFile(entry.path());
    // The stem becomes the lookup name: "Computer.png" is registered as "Computer", which the
    // image view below asks for.
    if (image && image->setName(entry.path().stem())) images.push_back(image);
  }
  return images;
}

// Owns the window and fills it. The flip in add holds for direct subviews of a content view
// kHeight high, since it uses their frames unconverted.
struct Gallery {
  std::shared_ptr<appkit::Window> window = appkit::Window::create(Rect(0, 0, kWidth, kHeight));
  void add(const std::string& name, const std::shared_ptr<appkit::View>& view) {
    window->contentView()->addSubview(view);
    const Rect f = view->frame();
    // The top edge in picture coordinates is kHeight minus the frame's upper edge: the check box
    // at y 560, 22 high, ends at 582 and prints 660 - 582 = 78. The casts drop fractions.
    std::printf("place %s %d %d %d %d\n", name.c_str(), int(f.minX()), int(kHeight - f.maxY()), int(f.width()),
                int(f.height()));
  }
};

// Returns the concrete type, not a base pointer, so callers can go on to set a state or key
// equivalent. T needs a constructor taking a Rect.
template <class T>
std::shared_ptr<T> button(const Rect& frame, const std::string& title, bool enabled = true) {
  auto b = std::make_shared<T>(frame);
  b->setTitle(title);
  b->setEnabled(enabled);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [IMAGE-FOLDER]\n", argv[0]);
    return 2;
  }
  // Must stay alive until the PNG is written; dropping the vector earlier would leave the weakly
  // held names without images.
  const auto images = argc > 2 ? loadImages(argv[2]) : std::vector<std::shared_ptr<appkit::Image>>{};
  Gallery g;
  g.window->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.2, 1));

  // Row 1: the button views, pressed and at rest.
  double x = 20;
  auto views = std::vector<std::pair<std::string, std::shared_ptr<SCButtonView>>>{
      {"add-on", std::make_shared<SCAddButtonView>()},       {"edit-on", std::make_shared<SCToggleEditButtonView>()},
      {"info-on", std::make_shared<SCToggleInfoButtonView>()}, {"send-off", std::make_shared<SCNormalButtonView>()}};
  for (auto& [name, view] : views) {
    // The top margin is 56 - 36 = 20 points; x runs 20, 68, 116, 164, leaving 8 points between
    // buttons.
    view->setFrame(Rect(x, kHeight - 56, 40, 36));
    view->setIsEnabled(true);
    // The name's suffix picks the state, so "send-off" keeps the state it was created with.
    if (name.ends_with("-on")) view->setState(true);
    g.add("button-view-" + name, view);
    x += 48;
  }

  // Row 2: check boxes, rounded and scan buttons.
  auto on = button<SCCheckbox>(Rect(20, kHeight - 100, 130, 22), "Checked");
  on->setState(appkit::kOnState);
  g.add("checkbox-on", on);
  g.add("checkbox-off", button<SCCheckbox>(Rect(160, kHeight - 100, 130, 22), "Unchecked"));
  g.add("rounded", button<SCRoundedButton>(Rect(300, kHeight - 104, 100, 32), "Apply"));
  g.add("rounded-disabled", button<SCRoundedButton>(Rect(410, kHeight - 104, 100, 32), "Reset", false));
  auto scan = button<SCScanButton>(Rect(520, kHeight - 104, 100, 32), "Scan");
  // Return as key equivalent marks the default button, which is drawn blue; the next one gets no
  // key equivalent and is disabled too.
  scan->setKeyEquivalent("\r");
  g.add("scan-blue", scan);
  g.add("scan-grey", button<SCScanButton>(Rect(630, kHeight - 104, 100, 32), "Preview", false));

  // Row 3: pop-up buttons.
  auto popUp = std::make_shared<SCPopUpButton>(Rect(20, kHeight - 146, 160, 24));
  popUp->addItemWithTitle("Flatbed");
  g.add("pop-up", popUp);
  auto preset = std::make_shared<SCPresetPopUpButton>(Rect(200, kHeight - 148, 200, 28));
  preset->addItemWithTitle("Documents");
  g.add("preset-pop-up", preset);

  // Row 4: sliders.
  auto plain = std::make_shared<SCSlider>(Rect(20, kHeight - 196, 220, 24));
  plain->setDoubleValue(0.3);
  g.add("slider", plain);
  auto ticks = std::make_shared<SCTexturedSlider>(Rect(260, kHeight - 200, 220, 28));
  ticks->setNumberOfTickMarks(5);
  ticks->setDoubleValue(0.5);
  g.add("slider-ticks", ticks);
  auto tint = std::make_shared<SCTintSlider>(Rect(500, kHeight - 196, 220, 20));
  tint->setDoubleValue(0.6);
  g.add("slider-tint", tint);
  auto temperature = std::make_shared<SCColorTemperatureSlider>(Rect(500, kHeight - 226, 220, 20));
  temperature->setDoubleValue(0.2);
  g.add("slider-temperature", temperature);

  // Row 5: text.
  auto below = std::make_shared<SCWhiteTextShadowBelow>(Rect(20, kHeight - 260, 160, 20));
  below->setStringValue("Shadow below");
  g.add("text-shadow-below", below);
  auto above = std::make_shared<SCWhiteTextShadowAbove>(Rect(190, kHeight - 260, 160, 20));
  above->setStringValue("Shadow above");
  g.add("text-shadow-above", above);
  auto etched = std::make_shared<SCEtchedText>(Rect(360, kHeight - 260, 160, 20));
  etched->setStringValue("Etched");
  g.add("text-etched", etched);
  auto number = std::make_shared<SCCustomTextField>(Rect(530, kHeight - 262, 100, 24));
  number->setFormatter(std::make_shared<SCNumberFormatter>());
  number->setStringValue("1234");
  g.add("number-field", number);

  // Row 6: plain views and the progress bar.
  g.add("banner", std::make_shared<SCBannerView>(Rect(20, kHeight - 330, 160, 50)));
  g.add("gradient", std::make_shared<SCGradientView>(Rect(190, kHeight - 330, 160, 50)));
  g.add("gray", std::make_shared<SCGrayView>(Rect(360, kHeight - 330, 70, 50)));
  g.add("dark-gray", std::make_shared<SCDarkGrayView>(Rect(440, kHeight - 330, 70, 50)));
  // Placed by an absolute y, unlike its neighbours: it spans 220 to 284, below the gray views,
  // whose lower edge is at 330.
  auto picture = std::make_shared<SCImageView>(Rect(360, 220, 64, 64));
  picture->setImage(appkit::Image::imageNamed("Computer"));
  g.add("image-view", picture);
  auto progress = std::make_shared<SCProgressIndicator>(Rect(530, kHeight - 310, 200, 14));
  progress->setIndeterminate(false);
  progress->setMaxValue(100);
  progress->setDoubleValue(70);
  g.add("progress", progress);

  // Row 7: the popover menu, the hints on dark and light, the box.
  auto menu = SCMenu::menuWithTitle("Batch");
  for (const char* title : {"Rotate All", "Delete All", "Sort by Name"})
    menu->addItem(SCMenuItem::menuItemWithTitle(std::string(title), nullptr, nullptr, "noop:"));
  auto menuView = menu->view();
  // Only the origin is set, so the view keeps the size it got from the menu.
  menuView->setFrameOrigin({20, 20});
  g.add("menu", menuView);
  auto dark = std::make_shared<SCUserAssistingView>(Rect(220, 110, 520, 90));
  // The same view is shown twice, differing only in background, to bring out its look on dark and
  // on light.
  dark->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.2, 1));
  g.add("hint-dark", dark);
  auto light = std::make_shared<SCUserAssistingView>(Rect(220, 15, 520, 90));
  light->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.85, 1));
  g.add("hint-light", light);
  auto box = std::make_shared<SCCollapsibleBox>(Rect(20, 220, 300, 60));
  // The title fills the upper 30 of the box's 60 points; the content starts with no height, as in
  // a closed box.
  auto title = std::make_shared<appkit::View>(Rect(0, 30, 300, 30));
  auto content = std::make_shared<appkit::View>(Rect(0, 0, 300, 0));
  box->addSubview(title);
  box->addSubview(content);
  // With no second item the constraint fixes the height at its constant, 0. The content and the
  // box share this one object.
  auto height = appkit::LayoutConstraint::constraintWithItem(content, appkit::LayoutAttribute::Height,
                                                             appkit::LayoutRelation::Equal, nullptr,
                                                             appkit::LayoutAttribute::NotAnAttribute, 1, 0);
  content->addConstraint(height);
  box->setTitleView(title);
  box->setContentHeight(100);
  box->setContentHeightConstraint(height);
  // Called by hand because no nib loads this box; it comes after the title view, content height
  // and constraint are set.
  box->awakeFromNib();
  g.add("box-closed", box);

  foundation::Error error;
  // By now the place lines have been printed, so only the exit code tells whether the picture
  // exists: 1 for a failed write, 2 for missing arguments.
  if (!appkit::writeWindowPNG(*g.window, argv[1], 1, &error)) {
    std::fprintf(stderr, "%s\n", error.localizedDescription().c_str());
    return 1;
  }
  return 0;
}

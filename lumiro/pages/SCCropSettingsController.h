// The crop section of the edit side bar: a pop-up of aspect ratios (the
// page's own, standard photo and paper sizes, square and a custom one) with
// portrait and landscape items, two fields for the custom ratio, reset and
// apply. One shared panel that follows the page list's current page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/menu.h"
#include "appkit/responder.h"
#include "appkit/text_field.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "lumiro/pages/SCEditSection.h"

class SCAspectRatio;
class SCGeometrySettings;
class SCScanDocument;
class SCScanDocumentManager;
namespace appkit {
class ArrayController;
class Button;
class PopUpButton;
}  // namespace appkit

inline constexpr long kSCPortraitMenuItemTag = 3200;
inline constexpr long kSCLandscapeMenuItemTag = 3201;
inline constexpr long kSCRatioSeparatorTag = 123456;

// Contract.
// - The list holds, in order: the page's image-size ratio, a separator, the
//   eight standard sizes, a separator, the square and the custom ratio
//   (the first and last left out when they cannot be made). The standard
//   entries are portrait for a portrait aspect ratio, else landscape; the
//   image-size entry follows the page's rotation.
// - The pop-up shows the list (each item's represented object its index;
//   separators tagged 123456), then the portrait and landscape items
//   (3200, 3201), checked per portraitMenuItemCellState and
//   landscapeMenuItemCellState. Its selection is the list's.
// - A pick in the list becomes the settings' constrained aspect ratio; the
//   panel's own changes are not taken for picks.
// - A custom side that is not a finite number above 0 is refused: both
//   fields show the current custom ratio again, the settings stay as they are.
// - Main thread only apart from the shared instance.
class SCCropSettingsController : public foundation::Object,
                                 public appkit::ActionTarget,
                                 public appkit::TextFieldDelegate,
                                 public appkit::MenuDelegate,
                                 public foundation::KeyValueObserver {
 public:
  static std::shared_ptr<SCCropSettingsController> defaultController();
  ~SCCropSettingsController() override;

  const std::shared_ptr<SCCollapsibleBox>& cropView() const { return section_->box; }
  const std::shared_ptr<SCFlippedView>& auxillaryView() const { return section_->auxiliary; }
  const std::shared_ptr<appkit::PopUpButton>& mCropRectSelector() const { return selector_; }
  const std::shared_ptr<appkit::Button>& applyButton() const { return applyButton_; }
  const std::shared_ptr<appkit::Button>& resetButton() const { return resetButton_; }
  const std::shared_ptr<appkit::TextField>& mCustomWidth() const { return customWidth_; }
  const std::shared_ptr<appkit::TextField>& mCustomHeight() const { return customHeight_; }
  const std::shared_ptr<appkit::ArrayController>& availableRatios() const { return availableRatios_; }
  const std::shared_ptr<SCAspectRatio>& imageSizeRatio() const { return imageSizeRatio_; }
  const std::shared_ptr<SCAspectRatio>& customRatio() const { return customRatio_; }

  // The page list followed, in place of the application's.
  void setDocumentManager(const std::shared_ptr<SCScanDocumentManager>& manager);
  std::shared_ptr<SCScanDocumentManager> documentManager() const;
  std::shared_ptr<SCScanDocument> editedDocument() const;
  std::shared_ptr<SCGeometrySettings> settings() const;
  bool isConstraintTypeEnabled() const;
  int portraitMenuItemCellState() const;
  int landscapeMenuItemCellState() const;

  std::vector<std::shared_ptr<SCAspectRatio>> entries() const;
  std::shared_ptr<SCAspectRatio> selectedRatio() const;
  // The entries that have a portrait and a landscape form; empty when none.
  std::vector<std::shared_ptr<SCAspectRatio>> orientedRatios() const;
  void selectRatio(const std::shared_ptr<SCAspectRatio>& ratio);
  static foundation::Size originalSizeOfDocument(const std::shared_ptr<SCScanDocument>& document);
  void replaceRatio(const std::shared_ptr<SCAspectRatio>& oldRatio, const std::shared_ptr<SCAspectRatio>& newRatio);
  void updateCustomRatioTextFields();
  void updateSelectedItemState();
  void constrainOrientedRatiosAccordingToRatio(const std::shared_ptr<SCAspectRatio>& ratio);
  void constraintTypeChanged(appkit::MenuItem& item);
  void done();
  void resetCropRect();

  void controlTextDidEndEditing(appkit::TextField& field) override;
  bool didFailToFormatString(appkit::TextField& field, const std::string& string,
                             const std::string& errorDescription) override;
  bool doCommandBySelector(appkit::TextField& field, const std::string& command) override;
  void menuNeedsUpdate(appkit::Menu& menu) override;
  long numberOfItemsInMenu(appkit::Menu& menu) override;
  bool performAction(const std::string& action, foundation::Object* sender) override;

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  void addObserversToScanDocument(const std::shared_ptr<SCScanDocument>& document);
  void removeObserversFromScanDocument(const std::shared_ptr<SCScanDocument>& document);
  void ignoreKVONotificationsForKeyPath(const std::string& keyPath, const std::function<void()>& block);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCCropSettingsController() = default;
  void performInitializationFromNib();
  void followDocumentManager();
  void loadPage(const std::shared_ptr<SCScanDocument>& page);
  void setEntries(const std::vector<std::shared_ptr<SCAspectRatio>>& entries, std::optional<std::size_t> selection);
  long indexOfRatio(const std::shared_ptr<SCAspectRatio>& ratio) const;
  void invertOrientedRatios();
  void userDidPickRatio();
  void showCustomRow(bool shows);
  void abortCustomEditing();
  void rebuildMenu();
  void updateOrientationItems();

  std::unique_ptr<SCEditSection> section_;
  std::shared_ptr<appkit::PopUpButton> selector_;
  std::shared_ptr<appkit::Button> applyButton_;
  std::shared_ptr<appkit::Button> resetButton_;
  std::shared_ptr<appkit::TextField> customWidth_;
  std::shared_ptr<appkit::TextField> customHeight_;
  std::shared_ptr<appkit::ArrayController> availableRatios_;
  std::shared_ptr<SCAspectRatio> imageSizeRatio_;
  std::shared_ptr<SCAspectRatio> customRatio_;
  std::optional<std::string> ignoredKeyPath_;
  std::weak_ptr<SCScanDocumentManager> givenManager_;
  std::weak_ptr<SCScanDocumentManager> observedManager_;
  std::weak_ptr<SCScanDocument> observedPage_;
};

// The save sheet ("SaveWindow", built in code): the base name of the files,
// the output framework's format view, and the destination pop-up with the
// current folder, up to five recent folders and "Choose…". The current and
// recent folders are kept in the user defaults as security-scoped bookmarks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/menu.h"
#include "appkit/open_panel.h"
#include "appkit/pop_up_button.h"
#include "appkit/text_field.h"
#include "appkit/window_controller.h"
#include "lumiro/app/SCFilePresenter.h"

inline constexpr const char* kSCLastUsedDestinationKey = "lastUsedDestination";
inline constexpr const char* kSCRecentDestinationsKey = "recentDestinations";

// Tags of the destination pop-up's items.
inline constexpr long kSCCurrentDestinationItemTag = 123;
inline constexpr long kSCRecentPlacesItemTag = 1234;
inline constexpr long kSCRecentDestinationItemTag = 123456;

inline constexpr std::size_t kSCMaxRecentDestinations = 5;

// Contract.
// - Main thread only. The window is built on first use of window(); the
//   sheet ends with code 1 (Save) or 0 (Cancel) through the parent window's
//   sheet completion.
// - Observable: "fileName", "currentDestination", "recentDestinations"
//   (to-many), "recentDestinationsAvailable".
// - Every destination in use is tracked by the file coordinator; one that
//   is deleted leaves the list, and the Pictures folder replaces a deleted
//   current destination.
class SCSaveWindowController : public appkit::WindowController,
                               public appkit::MenuDelegate,
                               public foundation::KeyValueObserver {
 public:
  static std::shared_ptr<SCSaveWindowController> create();
  SCSaveWindowController();
  ~SCSaveWindowController() override;

  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string name);
  const std::shared_ptr<appkit::View>& auxiliaryView() const { return auxiliaryView_; }
  void setAuxiliaryView(std::shared_ptr<appkit::View> view);

  // The folder the files go to.
  std::optional<foundation::Url> directory();
  std::shared_ptr<SCFilePresenter> currentDestination();
  void setCurrentDestination(const std::shared_ptr<SCFilePresenter>& destination);
  // The user's Pictures folder, made once.
  std::shared_ptr<SCFilePresenter> defaultDestination();
  const std::vector<std::shared_ptr<SCFilePresenter>>& recentDestinations();
  void addRecentDestination(const std::shared_ptr<SCFilePresenter>& destination);
  void removeRecentDestination(const std::shared_ptr<SCFilePresenter>& destination);
  bool isRecentDestinationsAvailable();

  // From the defaults.
  std::shared_ptr<SCFilePresenter> lastUsedDestination() const;
  std::vector<std::shared_ptr<SCFilePresenter>> lastUsedRecentDestinations() const;
  void cacheDestinationState();

  void closeWindowWithReturnCode(long code);
  void save(const void* sender = nullptr);
  void cancel(const void* sender = nullptr);
  void selectDestination(const void* sender = nullptr);
  void selectionChanged(const void* sender = nullptr);

  // Outlets.
  const std::shared_ptr<appkit::TextField>& prefixField() { window(); return prefixField_; }
  const std::shared_ptr<appkit::PopUpButton>& destinationPopUp() { window(); return destinationPopUp_; }
  const std::shared_ptr<appkit::View>& auxiliaryContainerView() { window(); return auxiliaryContainerView_; }

  // appkit::MenuDelegate
  void menuNeedsUpdate(appkit::Menu& menu) override;
  // foundation::KeyValueObserver ("valid" of tracked destinations)
  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void loadWindow() override;

 private:
  void awakeFromNib();
  void startTrackingDestination(const std::shared_ptr<SCFilePresenter>& destination);
  void stopTrackingDestination(const std::shared_ptr<SCFilePresenter>& destination);
  bool isRecent(const std::shared_ptr<SCFilePresenter>& destination) const;
  void reloadRecentItems();
  void selectCurrentItem();

  std::string fileName_;
  std::shared_ptr<appkit::View> auxiliaryView_;
  std::shared_ptr<SCFilePresenter> currentDestination_;
  std::shared_ptr<SCFilePresenter> defaultDestination_;
  std::vector<std::shared_ptr<SCFilePresenter>> recentDestinations_;
  bool recentLoaded_ = false;
  std::vector<std::shared_ptr<SCFilePresenter>> tracked_;
  std::shared_ptr<appkit::OpenPanel> openPanel_;

  std::shared_ptr<appkit::TextField> prefixField_;
  std::shared_ptr<appkit::PopUpButton> destinationPopUp_;
  std::shared_ptr<appkit::View> auxiliaryContainerView_;
};

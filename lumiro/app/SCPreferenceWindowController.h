// Lumiro's Preferences window (SCPreferenceWindowController in an
// SCPreferenceWindow): a toolbar of the General pane and, when the current
// scanner has Scan to Computer tasks, the Scan to Computer pane; the window
// keeps its top-left corner when a pane of another size shows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "appkit/toolbar.h"
#include "appkit/view_controller.h"
#include "appkit/window.h"
#include "appkit/window_controller.h"
#include "foundation/value.h"

class SCApplicationController;
class SCAppearanceController;
class SCPScanDevice;
class SCScanWorkflow;
class SCScanWorkflowGroup;
class SCScanWorkflowPreferenceController;

inline constexpr const char* kSCPreferencesGeneralIdentifier = "General";
inline constexpr const char* kSCPreferencesScanToComputerIdentifier = "Scan to Computer";

// The main window's current scanner as the only element, or nothing: the
// scanners Preferences and its panes show.
std::vector<std::shared_ptr<SCPScanDevice>> SCAvailableScanDevices();

// The Preferences window: Escape (key code 53) orders it out.
class SCPreferenceWindow : public appkit::Window {
 public:
  bool performKeyEquivalent(const appkit::Event& event) override;

 protected:
  friend class appkit::Window;
  using appkit::Window::Window;
};

// Contract.
// - Made at launch (window nib "Preferences"); the window is built on first
//   use and survives closing; each pane controller is made on its first show.
// - The toolbar is rebuilt (a new toolbar) and the General pane shown
//   whenever the current scanner, its shortcut information or its
//   capabilities change (selectionDidChange), so the stored
//   "SelectedToolbarItem" does not survive loading the window.
// - The scanner comes from the application delegate's main window controller.
// - The members are virtual for the shell's tests, which stand in for the
//   controller.
// - Main thread only.
class SCPreferenceWindowController : public appkit::WindowController, public appkit::ToolbarDelegate {
 public:
  explicit SCPreferenceWindowController(std::string windowNibName = "Preferences");
  ~SCPreferenceWindowController() override;
  // Registers "SelectedToolbarItem" and "SelectedRotationTag" (both 0).
  static void registerDefaults();

  // Loads the window on first use.
  virtual std::shared_ptr<appkit::Window> window() { return appkit::WindowController::window(); }
  // "General", "Scan to Computer".
  virtual std::vector<std::string> selectableToolbarIdentifiers();
  std::size_t selectedToolbarItemIndex() const { return selectedToolbarItemIndex_; }
  virtual void setSelectedToolbarItemIndex(std::size_t index) { selectedToolbarItemIndex_ = index; }
  virtual void showPreferences();
  // True while a Scan to Computer task test runs.
  virtual bool isTestingWorkflow();

  const std::string& windowTitle() const { return windowTitle_; }
  std::shared_ptr<appkit::Toolbar> toolbar() const { return toolbar_; }
  std::shared_ptr<appkit::ToolbarView> toolbarView() const { return toolbarView_; }
  std::shared_ptr<SCAppearanceController> scanAppearanceController() const { return scanAppearanceController_; }
  std::shared_ptr<SCScanWorkflowPreferenceController> scanWorkflowPreferenceController() const {
    return scanWorkflowPreferenceController_;
  }
  // The pane shown now, or nullptr.
  std::shared_ptr<appkit::View> paneView() const { return paneView_; }

  // The main window's current scanner, or nothing.
  std::vector<std::shared_ptr<SCPScanDevice>> availableDevices();
  std::shared_ptr<SCApplicationController> applicationController() const;

  void showPreferencesToolbar();
  void performToolbarItemSelection();
  void showAppearance(const void* sender = nullptr);
  void showScanWorkflowEdit(const void* sender = nullptr);
  // Shows the pane's view under the toolbar, resizing the window (animated)
  // around it with the top-left corner kept.
  void setContentView(const std::shared_ptr<appkit::View>& view);
  // The current scanner or what is known of it changed: new toolbar, General.
  void selectionDidChange();

  bool shouldShowToolbarItemWithIdentifier(const std::string& identifier);
  bool updateWorkflowGroupsForDevice(const std::shared_ptr<SCPScanDevice>& device);
  // Group name ID -> action ID -> shortcut name ID, into groups of tasks; a
  // group without tasks is left out.
  static std::vector<std::shared_ptr<SCScanWorkflowGroup>> workflowGroupsForDevice(
      const std::shared_ptr<SCPScanDevice>& device, const foundation::Dictionary& dictionary);
  // The tasks of one group's action ID -> shortcut name ID table.
  // The groups last handed to the current scanner.
  const std::vector<std::shared_ptr<foundation::Object>>& workflowGroups() const { return workflowGroups_; }
  static std::vector<std::shared_ptr<SCScanWorkflow>> workflowsForDevice(const std::shared_ptr<SCPScanDevice>& device,
                                                                         const foundation::Dictionary& dictionary);

  // ---- toolbar delegate
  std::vector<std::string> toolbarDefaultItemIdentifiers(appkit::Toolbar& toolbar) override;
  std::vector<std::string> toolbarAllowedItemIdentifiers(appkit::Toolbar& toolbar) override;
  std::vector<std::string> toolbarSelectableItemIdentifiers(appkit::Toolbar& toolbar) override;
  std::shared_ptr<appkit::ToolbarItem> toolbarItemForItemIdentifier(appkit::Toolbar& toolbar,
                                                                    const std::string& identifier,
                                                                    bool willBeInsertedIntoToolbar) override;
  bool performAction(const std::string& action, foundation::Object* sender) override;

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  void observeCurrentDevice();

  std::string windowTitle_;
  std::size_t selectedToolbarItemIndex_ = 0;
  std::shared_ptr<SCAppearanceController> scanAppearanceController_;
  std::shared_ptr<SCScanWorkflowPreferenceController> scanWorkflowPreferenceController_;
  std::shared_ptr<appkit::Toolbar> toolbar_;
  std::shared_ptr<appkit::ToolbarView> toolbarView_;
  std::shared_ptr<appkit::View> paneView_;
  std::vector<foundation::KeyValueObservation> observations_;
  std::shared_ptr<SCPScanDevice> observedDevice_;
  // The scanner's task groups, kept here: the device holds them weakly.
  std::vector<std::shared_ptr<foundation::Object>> workflowGroups_;
};

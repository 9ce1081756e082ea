// The Scan to Computer pane of Preferences: the current scanner's tasks by
// group, and Restore, Test and Edit for the selected task; the watch over a
// test run in Tolvane; the task editor as a sheet on the main window.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/alert.h"
#include "appkit/array_controller.h"
#include "appkit/button.h"
#include "appkit/modal_response.h"
#include "appkit/outline_view.h"
#include "appkit/tree_controller.h"
#include "appkit/view_controller.h"
#include "foundation/error.h"
#include "lumiro/app/SCPremiumButtonHandlerMonitor.h"

class SCApplicationController;
class SCPScanDevice;
class SCScanTaskEditorController;
class SCScanWorkflow;

inline constexpr const char* kSCIconColumnIdentifier = "IconColumn";
inline constexpr const char* kSCWorkflowsColumnIdentifier = "WorkflowsColumn";

// Contract.
// - The view (layout "ScanWorkflowPreferences") is built on first use; from
//   then on the pane follows the main window's current scanner and its task
//   groups (workflowGroupObjects): each change ends an open editor sheet as
//   cancelled, expands every group and renews the tool tips.
// - Groups are sorted by name and so are their tasks; the first row (the
//   first group) cannot be selected, nor can any proposal that holds it.
// - Restore, Test and Edit act on the last selected task; alerts and the
//   editor run as sheets on the application's main window.
// - Test state: idle, then testing after a started test, idle again on
//   Tolvane's success or failure notice (the failure names the tested task)
//   or when Tolvane no longer runs (silently).
// - Main thread only.
class SCScanWorkflowPreferenceController : public appkit::ViewController,
                                           public appkit::OutlineViewDelegate,
                                           public appkit::ToolTipOwner,
                                           public SCPremiumButtonHandlerMonitorDelegate {
 public:
  SCScanWorkflowPreferenceController();
  ~SCScanWorkflowPreferenceController() override;

  // ---- outlets
  const std::shared_ptr<appkit::OutlineView>& workflowsOutlineView() const { return outlineView_; }
  const std::shared_ptr<appkit::ArrayController>& scannersArrayController() const { return scanners_; }
  const std::shared_ptr<appkit::TreeController>& workflowsTreeController() const { return tree_; }
  const std::shared_ptr<appkit::Button>& testButton() const { return testButton_; }
  const std::shared_ptr<appkit::Button>& restoreButton() const { return restoreButton_; }
  const std::shared_ptr<appkit::Button>& editButton() const { return editButton_; }

  // ---- state
  bool isTestingWorkflow() const { return testingWorkflow_; }
  void setTestingWorkflow(bool testing);
  const std::string& testedWorkflowName() const { return testedWorkflowName_; }
  // Made on first use, scheduled on the current run loop in the common modes.
  const std::shared_ptr<SCPremiumButtonHandlerMonitor>& monitor();
  const std::shared_ptr<SCScanTaskEditorController>& scanTaskEditorController() const { return editor_; }
  const std::vector<appkit::ToolTipTag>& tooltipTags() const { return tooltipTags_; }
  std::vector<std::shared_ptr<SCPScanDevice>> availableDevices() const;
  std::shared_ptr<SCApplicationController> applicationController() const;
  bool canTest() const;
  // The task that the commands act on: the last selected one, if it is a task.
  std::shared_ptr<SCScanWorkflow> selectedWorkflow() const;
  // Selects the row of the task (through the outline's rules).
  bool selectWorkflow(const std::shared_ptr<SCScanWorkflow>& task);

  // ---- actions
  void restoreWorkflow(const void* sender = nullptr);
  void testWorkflow(const void* sender = nullptr);
  void editWorkflow(const void* sender = nullptr);
  void restoreSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode,
                          const std::shared_ptr<SCScanWorkflow>& task);
  void migrationSheetDidEnd(appkit::Alert& alert, appkit::ModalResponse returnCode,
                            const std::shared_ptr<SCScanWorkflow>& task);
  void scanTaskEditorSheetDidEnd(appkit::ModalResponse returnCode, const std::shared_ptr<SCScanWorkflow>& task);
  void showEditorControllerForTask(const std::shared_ptr<SCScanWorkflow>& task);
  void updateTooltips();
  void expandOutlineView();
  // The scanner or its task groups changed.
  void selectionDidChange();

  // ---- tool tips, outline delegate, monitor delegate
  std::string viewStringForToolTip(appkit::View& view, appkit::ToolTipTag tag, foundation::Point point,
                                   void* userData) override;
  std::optional<foundation::IndexSet> outlineViewSelectionIndexesForProposedSelection(
      appkit::OutlineView& outlineView, const foundation::IndexSet& proposed) override;
  void outlineViewWillDisplayCell(appkit::OutlineView& outlineView, appkit::OutlineCellState& cell,
                                  const appkit::OutlineColumn& column, const appkit::TreeNode& item) override;
  bool outlineViewShouldCollapseItem(appkit::OutlineView&, const appkit::TreeNode&) override { return false; }
  bool outlineViewShouldShowOutlineCellForItem(appkit::OutlineView&, const appkit::TreeNode&) override {
    return false;
  }
  void didRetrieveScanWorkflowDidSucceedNotification() override;
  void didRetrieveScanWorkflowDidFailNotification() override;
  void didTrackPremiumButtonHandlerFinishRunning() override;

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void loadView() override;
  void awakeFromNib() override;

 private:
  void observeScanner();
  void observeSelectedTask();
  void updateButtons();
  // Shows the error as a sheet on the main window (nothing for no error).
  void showError(const foundation::Error& error);
  std::shared_ptr<appkit::Window> mainWindow() const;

  std::shared_ptr<appkit::OutlineView> outlineView_;
  std::shared_ptr<appkit::ArrayController> scanners_;
  std::shared_ptr<appkit::TreeController> tree_;
  std::shared_ptr<appkit::Button> testButton_, restoreButton_, editButton_;
  bool testingWorkflow_ = false;
  std::string testedWorkflowName_;
  std::shared_ptr<SCPremiumButtonHandlerMonitor> monitor_;
  std::shared_ptr<SCScanTaskEditorController> editor_;
  std::vector<appkit::ToolTipTag> tooltipTags_;
  std::vector<foundation::KeyValueObservation> scannerObservations_;
  std::vector<foundation::KeyValueObservation> taskObservations_;
  foundation::KeyValueObservation selectionObservation_;
  foundation::KeyValueObservation treeSelectionObservation_;
  std::shared_ptr<SCPScanDevice> observedDevice_;
};

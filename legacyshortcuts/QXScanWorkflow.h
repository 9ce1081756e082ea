// One shortcut workflow on disk: a ".workflow" package (run as an Automator
// workflow on a thread of its own) or an ".app" bundle (launched), with the
// parameters that it learns through the parameters file: one property list
// per user, "com.qx.workflow.scanparameters.plist" in the Preferences folder,
// holding one entry, the workflow's CFBundleIdentifier (else
// "WorkflowDeviceInformation") mapped to the parameters.
//
// Harrowel's build posts kKWBScanPagesCompleteNotification once a run has
// ended: an Automator run on its thread whatever its outcome, an
// application when its process ends (told on the main run loop). Brannock's
// build hands a failed Automator run to the failure presenter on the main
// thread, and the run's thread waits until it returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/value.h"
#include "legacyshortcuts/KWBBuild.h"

inline constexpr const char* kQXScanParametersFileName = "com.qx.workflow.scanparameters";
inline constexpr const char* kQXWorkflowDeviceInformationKey = "WorkflowDeviceInformation";

// Contract.
// - Used on the main thread; a run's thread holds a reference to the
//   workflow until it ends and reads only what launchWorkflow gave it.
// - Observers of "parameters" are told of every change of it, by the
//   setters of parameters, device URI and model name.
class QXScanWorkflow : public foundation::Object {
 public:
  // Nothing without a path.
  static std::shared_ptr<QXScanWorkflow> initWithPath(const std::optional<std::string>& path,
                                                      const std::optional<std::string>& workflowID);

  const foundation::KeyValueClass& keyValueClass() const override;

  const foundation::Dictionary& parameters() const { return parameters_; }
  // Merges the entries in (later values win); nothing changes nothing.
  void setParameters(const std::optional<foundation::Dictionary>& parameters);
  const std::string& path() const { return path_; }
  void setPath(const std::string& path) { path_ = path; }
  const std::optional<std::string>& workflowID() const { return workflowID_; }
  void setWorkflowID(const std::optional<std::string>& workflowID) { workflowID_ = workflowID; }
  // Each also sets (or, with nothing, removes) "deviceURI" or "modelName"
  // among the parameters.
  const std::optional<std::string>& deviceURI() const { return deviceURI_; }
  void setDeviceURI(const std::optional<std::string>& deviceURI);
  const std::optional<std::string>& modelName() const { return modelName_; }
  void setModelName(const std::optional<std::string>& modelName);

  // The file system's display name of the path, without its extension.
  std::string displayName() const;
  // Whether the package (or, when it is missing, its ".app" sibling, whose
  // path is then adopted) holds a workflow document that reads as a
  // property-list dictionary.
  bool isAutomatorWorkflow();
  std::string description() const override;

  // Writes the parameters file, then launches; nothing on success, else the
  // launch failure (KWBLaunchError). The argument is not used.
  std::optional<foundation::Error> executeWithFiles(const foundation::Value* files = nullptr);
  // Writes the parameters file: only for a bundle at the path whose
  // Contents/Info.plist reads, and only with parameters; otherwise the
  // previous file stays.
  void sendParameters();
  // Touches the item, then launches by extension: "app" through the
  // desktop, "workflow" on a new thread (true at once); anything else false.
  bool launchWorkflow(const foundation::Value* files = nullptr);
  // The body of a run's thread.
  void runWorkflow();

  // The parameters file; nothing without a Preferences folder.
  static std::optional<std::string> parametersFilePath();
  // Ends every run of the process (their programs are told to end) and waits
  // until each run's thread has ended; watches of launched applications are
  // dropped. For a process that is ending.
  static void endRunningWorkflows();
  // Runs whose threads have not ended yet.
  static std::size_t runningWorkflowCount();

#if defined(KWB_BUILD_BRANNOCK)
  // Shows a failed run's error (its underlying error when it has one); the
  // run's thread waits until it returns. Called on the main thread.
  using FailurePresenter = std::function<void(const foundation::Error& error)>;
  static void setFailurePresenter(FailurePresenter presenter);
#endif

  QXScanWorkflow() = default;  // use initWithPath

 private:
  std::shared_ptr<QXScanWorkflow> self();
  void changeParameters(const std::function<void()>& change);

  std::string path_;
  std::optional<std::string> workflowID_;
  std::optional<std::string> deviceURI_;
  std::optional<std::string> modelName_;
  foundation::Dictionary parameters_;
};

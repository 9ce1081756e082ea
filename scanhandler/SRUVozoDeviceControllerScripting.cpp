// The scripting side of a device controller: its keys (ID, online, name,
// URL, jobs), how scripts name it, and the command that starts a scan.
#include "scanhandler/SRUVozoDeviceController.h"

#include "foundation/class_registry.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPScanPreset.h"
#include "scanhandler/SCPScanPresetAEAdditions.h"
#include "scanhandler/SHDictionaryAEAdditions.h"
#include "scanhandler/SHPAESettings.h"
#include "scripting/script_command.h"
#include "scripting/scripting_registry.h"

namespace {

// The registration gets the address of keyValueDescription, not its result, so the key table is
// not built here but on the first call that asks for it.
const foundation::ClassRegistration<SRUVozoDeviceController> kDeviceControllerClass{
    {.name = "SRUVozoDeviceController",
     .superclass = "NSObject",
     .keyValueClass = &SRUVozoDeviceController::keyValueDescription}};

// The static_cast does no run-time check, so the receiver must be an SRUVozoDeviceController, as
// the class name in this registration demands.
const scripting::HandlerRegistration kScan{
    "SRUVozoDeviceController", "scanForScripting", [](foundation::Object& receiver, scripting::ScriptCommand& command) {
      return static_cast<SRUVozoDeviceController&>(receiver).scanForScripting(command);
    }};

}  // namespace

const foundation::KeyValueClass& SRUVozoDeviceController::keyValueDescription() {
  // A function-local static is built once, on the first call, so the returned reference stays
  // valid and every instance shares one table.
  static const auto cls =
      foundation::KeyValueClass::describe<SRUVozoDeviceController>(foundation::KeyValueClass::root(), [](auto& c) {
        c.property("ID", &SRUVozoDeviceController::ID);
        c.property("onlineForScripting", &SRUVozoDeviceController::onlineForScripting);
        c.property("deviceNameForScripting", &SRUVozoDeviceController::deviceNameForScripting);
        c.property("deviceURLForScripting", &SRUVozoDeviceController::deviceURLForScripting);
        c.property("jobsForScripting", &SRUVozoDeviceController::jobsForScripting);
      });
  return cls;
}

const foundation::KeyValueClass& SRUVozoDeviceController::keyValueClass() const { return keyValueDescription(); }

std::optional<scripting::ObjectSpecifier> SRUVozoDeviceController::objectSpecifier() const {
  // The ID names the element, not its position, so the specifier still fits when the order of the
  // scanners changes.
  return scripting::ObjectSpecifier::uniqueID("NSApplication", nullptr, "scannersForScripting", foundation::Value(ID()));
}

std::string SRUVozoDeviceController::deviceNameForScripting() const {
  // An empty name counts as no name, so an online scanner without one also gets the name guessed
  // from its URL.
  if (scanDevice_ && !scanDevice_->name().empty()) return scanDevice_->name();
  return sd_guessedDeviceName(deviceURL_);
}

std::vector<std::shared_ptr<SRUVozoJob>> SRUVozoDeviceController::jobsForScripting() const {
  // Works on a copy, so the append leaves completedJobs_ alone. With A completed and B and C
  // queued, a script sees A, B, C.
  std::vector<std::shared_ptr<SRUVozoJob>> jobs(completedJobs_);
  jobs.insert(jobs.end(), jobQueue_.begin(), jobQueue_.end());
  return jobs;
}

foundation::PropertyValue SRUVozoDeviceController::scanForScripting(scripting::ScriptCommand& command) {
  const auto& arguments = command.evaluatedArguments();
  SSLog(7, "ScanDeviceController: handle AE scan with parameters: %@", foundation::PropertyValue(arguments).description());
  // Both helpers read the same argument record: one makes the scan preset, the other the output
  // preset.
  auto preset = SCPScanPresetAEAdditions::presetWithAEParameters(arguments);
  auto output = SHDictionaryAEAdditions::presetWithAEParameters(arguments);
  // A busy scanner refuses the job here, through its status report.
  auto job = scheduleJobWithSettings(SHPAESettings::settingsWithScanPreset(preset, output));
  // Without a job the script gets an empty value here, not an error.
  return job ? foundation::PropertyValue(job) : foundation::PropertyValue();
}

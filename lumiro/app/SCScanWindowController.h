// The main window controller (SCScanWindowController), as far as the
// application shell uses it: its page list, the pages opened from outside,
// the unsaved-pages state of quitting, the current scanner and the scan
// state. The controller itself comes with the main window.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class SCPScanDevice;
class SCScanDocument;
class SCScanDocumentManager;

class SCScanWindowController {
 public:
  virtual ~SCScanWindowController() = default;

  virtual std::shared_ptr<SCScanDocumentManager> documentManager() = 0;
  virtual void updateWindowMinSize() = 0;
  // Adds the pages, in order, to the page list.
  virtual void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) = 0;
  // True when nothing is unsaved or quitting without saving was chosen.
  virtual bool canTerminateApplication() = 0;
  virtual void setIsScanDocSave(bool isScanDocSave) = 0;
  virtual void setDocumentEdited(bool edited) = 0;
  virtual std::shared_ptr<SCPScanDevice> currentScanDevice() = 0;
  virtual void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& device) = 0;
  // The application-wide flag that a scan job runs.
  virtual bool isScanInProgress() = 0;
  // Saves every page, then runs the completion when the save has ended
  // (not when the save sheet was cancelled or the save ended with the output
  // framework's error -2).
  virtual void saveScannedImagesAndPerformBlock(std::function<void()> completion) = 0;
  virtual void closeMenuPopovers() = 0;
  // The rotate button follows "SelectedRotationTag".
  virtual void updateRotateImage() {}
  // Paints the page canvas in the grey of factor / 256.
  virtual void changeBackgroundColor(double factor) { (void)factor; }
  // Stores the preset and the scanner for the next start (quitting ends the
  // program without closing the window).
  virtual void storeState() {}
};

// The codes with which modal sessions, sheets and alerts end.
#pragma once

namespace appkit {

using ModalResponse = long;

// Ends of a modal session or sheet that no button chose.
constexpr ModalResponse kModalResponseOK = 1;
constexpr ModalResponse kModalResponseCancel = 0;
constexpr ModalResponse kModalResponseStop = -1000;
constexpr ModalResponse kModalResponseAbort = -1001;
constexpr ModalResponse kModalResponseContinue = -1002;

// Alerts made with a default, an alternate and an other button.
constexpr ModalResponse kAlertDefaultReturn = 1;
constexpr ModalResponse kAlertAlternateReturn = 0;
constexpr ModalResponse kAlertOtherReturn = -1;

// Alerts whose buttons were added one by one: the first answers 1000, the
// next 1001, and so on.
constexpr ModalResponse kAlertFirstButtonReturn = 1000;
constexpr ModalResponse kAlertSecondButtonReturn = 1001;
constexpr ModalResponse kAlertThirdButtonReturn = 1002;

}  // namespace appkit

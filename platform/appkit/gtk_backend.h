// The on-screen window backend over GTK 4: each visible window a GtkWindow
// whose one drawing area paints the window's view tree, with the window
// system's pointer, scroll and key events fed into the responder chain, and
// GTK's main context run inside the main run loop's waits. A sheet, and a
// modal panel such as an alert, is drawn over the window it belongs to (the
// sheet hanging from its top, the panel in its middle) and takes the input
// while it shows. Programs that
// show windows link appkit_gtk; no GTK header is seen outside it.
#pragma once

#include "foundation/error.h"

namespace appkit {

// The setting that chooses the backend: "gtk" or "headless".
inline constexpr const char* kWindowBackendSettingKey = "AppKitWindowBackend";

// Starts the GTK backend and makes it the window backend, when a display
// can be reached and the setting (user defaults, so also "-AppKitWindowBackend
// headless" on the command line) does not ask for headless; inside a test
// run (QX_TEST set) only when the setting asks for "gtk". True when windows
// now go on screen; false (and the error when a display was wanted but could
// not be opened) when the program stays headless. Main thread, once.
bool startGtkBackendIfWanted(foundation::Error* error = nullptr);

// Whether GTK's file chooser can be made: it aborts the program without the
// settings schema it keeps its state in. The GTK backend looks for it in the
// standard folder too when the searched ones lack it.
bool gtkFileChooserCanShow();

}  // namespace appkit

// Core's extension of the run loop: run a mode once, with a time limit.
#pragma once

#include <string>

#include "foundation/run_loop.h"

// Runs the run loop (which must be the calling thread's) once in `mode`
// until one input source of that mode has been handled, at the latest when
// `timeout` seconds have passed: a private port keeps the mode alive and a
// timer on the serial queue "com.qx.dmf.stopRunLoop" sends it an empty
// message after the timeout. True when the loop ran and handled a source;
// false at once, without running, for an empty mode or a timeout not above 0,
// and when the loop could not run in that mode.
bool com_qx_dmf_runMode(foundation::RunLoop& runLoop, const std::string& mode, double timeout);

// How status objects wait for a device's answer: the calling thread's run
// loop turns in a private mode until the answer came or the time ran out.
#pragma once

#include <functional>
#include <string>

// The run-loop mode of status reads: answers are delivered in it, and
// nothing else of the caller's runs while a read waits.
inline constexpr const char* kDMStatusReadMode = "com.qx.dmf.status.read";

// Runs the current thread's run loop in kDMStatusReadMode until done()
// holds or `limit` seconds have passed on foundation's clock; true when
// done() held. A private port keeps the mode alive meanwhile, so the wait
// blocks rather than spins.
bool DMWaitForDeviceAnswer(const std::function<bool()>& done, double limit);

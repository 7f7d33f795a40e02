// Internals shared by the back ends: the timers and the stop signals.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace qz::platform {

// The pending timer that runs out first; false when none is pending.
bool EarliestTimer(int& id, std::chrono::steady_clock::time_point& deadline);

// Lets the earliest pending timer run out now: its time-out event, or
// Unanswerable when no timer is pending.
Event FireEarliestTimer();

// Installs the SIGINT and SIGTERM handlers of the terminal (once).
void InstallStopHandlers();

}  // namespace qz::platform

// Timer internals shared by the back ends.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace qz::platform {

// The pending timer that runs out first; false when none is pending.
bool EarliestTimer(int& id, std::chrono::steady_clock::time_point& deadline);

// Lets the earliest pending timer run out now: its time-out event, or
// Unanswerable when no timer is pending.
Event FireEarliestTimer();

}  // namespace qz::platform

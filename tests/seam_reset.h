// The listener that every test program links: after each test, whatever its
// end (a failed assertion returns from the test before its own resets),
// every seam a test can set is put back to what the programs run with, so
// that no test runs on a seam another test left (a lambda on a finished
// test's locals, a queued answer, a held directory).
//
// A seam is a run-wide hook, function pointer or setting that tests put
// their own in place of, the held directory, and the platform's back end
// with its timers, window and arguments. The exit hooks are not: the
// programs add theirs once per process, so a test's own hook must not
// refer to its locals. Each layer's test file adds its
// resets here as the test program starts: the common ones and the
// platform's (seam_reset.cpp), the mesh generator's and the solver's
// (solver_seam_reset.cpp), DTLoscen's (dtl_seam_reset.cpp).
#pragma once

#include <gtest/gtest.h>

namespace qz::testing {

// Adds a layer's resets to the ones the listener runs after each test;
// returns true, for a static initialiser.
bool AddSeamReset(void (*reset)());

// The listener, as the test program has it registered.
::testing::TestEventListener& SeamResetListener();

}  // namespace qz::testing

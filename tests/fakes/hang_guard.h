// The bounds of the tests' waits.
//
// A wait for what comes unless the code under test hangs (a load's end, a
// worker at its gate, a child's line in its log) gives up after kHangGuard:
// far above the slowest honest run on a machine busy with other builds and
// tests, under the sanitizers, and below every suite's ctest TIMEOUT
// (cmake/QxTargets.cmake), which stays the last net. Such a wait never makes
// a test pass or fail by its time. A modal window (or popup) asking above a
// wait keeps it from returning, whatever its guard: one that asks for longer
// than kHangGuard fails its test, and the Qt suites' common main
// (qt_application.cpp) closes it and those the test opens after it, so that
// the test ends by its own checks; it names on standard error a test still
// running after kHangGuard.
//
// An end that a test checks as behaviour (a time limit honoured, a call that
// does not wait for a slow peer) is measured against kPromptly: far above an
// honest run on a busy machine, and below what the wrong behaviour would take
// (the tests make that a minute or more). A wait for what must NOT happen
// keeps its own short period.
#pragma once

#include <chrono>

namespace qxtest {

inline constexpr std::chrono::seconds kHangGuard{300};
inline constexpr int kHangGuardMs = int(std::chrono::milliseconds(kHangGuard).count());

inline constexpr std::chrono::seconds kPromptly{30};

}  // namespace qxtest

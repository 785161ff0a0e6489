/*
 * Holds the panel's wording as compile-time constants, which any number of source files can
 * include without clashing definitions.
 */
#pragma once

#include "zephrin_version.h"

namespace zephrin::debug_panel::texts {

inline constexpr const char* kTitle = "Developer tools";
inline constexpr const char* kPerformance = "Performance";
inline constexpr const char* kSimulations = "Simulations";
inline constexpr const char* kNoSimulations = "No matching simulations";
// The tests spell out the status words instead of using these names, so a new wording has to be
// changed there too.
inline constexpr const char* kInactive = "Inactive";
inline constexpr const char* kContinuous = "Continuous";
inline constexpr const char* kIdle = "Idle";
inline constexpr const char* kOnDemand = "On demand";
inline constexpr const char* kStopRendering = "Stop rendering";
inline constexpr const char* kContinuousRender = "Continuous render";
inline constexpr const char* kContinuousTip =
    "Request a new scene every display tick while this window is active";
inline constexpr const char* kResetMeasurements = "Reset measurements";
inline constexpr const char* kPresentedFps = "Presented FPS";
// Adjacent literals join with nothing between them, so each piece but the last must keep its
// trailing space.
inline constexpr const char* kPresentedTip =
    "Frames actually presented, including cached scenes. Idle windows may show 1 FPS from this "
    "readout. Web and simulator frames are separate.";
inline constexpr const char* kSceneBuilding = "CPU scene building";
inline constexpr const char* kSceneTip =
    "The interface framework's layout and paint time per scene. Excludes GPU execution, "
    "presentation waits, and idle time.";
inline constexpr const char* kAverage = "Average";
inline constexpr const char* kSlowest = "Slowest";
inline constexpr const char* kAppMemory = "App memory";
inline constexpr const char* kMemoryTip =
    "This Zephrin process only; excludes agents, terminals, and web subprocesses. The graph "
    "shows physical footprint.";
inline constexpr const char* kFootprint = "Physical footprint";
inline constexpr const char* kResident = "Resident";
inline constexpr const char* kThirtySecondsAgo = "30s ago";
inline constexpr const char* kNow = "Now";
// The dash that stands in for a figure that is not there yet, for example the frame rate right
// after a reset.
inline constexpr const char* kNone = "\u2014";
// ZEPHRIN_VERSION must expand to a string literal, because the two are joined at compile time; a
// number or a variable would not compile.
inline constexpr const char* kVersionLine = "Zephrin " ZEPHRIN_VERSION;

}  // namespace zephrin::debug_panel::texts

#pragma once

// Every text the process start and shutdown print, in one place.

#include "common/texts.h"

namespace zephrin::startup::text {

// Process entry and start sequence.
inline constexpr const char* kOpenFileLimit = "Cannot raise the open-file limit: ";
inline constexpr const char* kOpenSession = "Cannot open Zephrin session: ";
inline constexpr const char* kCrashLoggingUnavailable = "Crash logging unavailable: ";
inline constexpr const char* kWatchdogStart = "Cannot start crash watchdog: ";
inline constexpr const char* kNoShutdownHandler = "could not install shutdown handler";
// The wake-up the main loop waits on for a recorded SIGTERM could not be made.
inline constexpr const char* kNoShutdownWaiter = "could not start shutdown handler";
inline constexpr const char* kNoMainWindow = "Cannot open the main window: ";
// The process ends through the panic path with these (the cause is printed first).
inline constexpr const char* kFontsRefused = "could not load bundled fonts";
inline constexpr const char* kWindowRefused = "could not open Zephrin";
inline constexpr const char* kNoDisplay = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
inline constexpr const char* kWindowTitle = "Zephrin";
// The window that shows why the start failed before the session existed.
inline constexpr const char* kStartFailedHeading = "Zephrin couldn\u2019t start";
inline constexpr const char* kStartFailedHint =
    "Zephrin keeps its state in this folder. Move or remove what is in the way, then start "
    "Zephrin again.";
inline constexpr const char* kQuit = "Quit";

// Quit.
inline constexpr const char* kNoAdapterUpdateThread = "failed to spawn thread: ";

}  // namespace zephrin::startup::text

#pragma once

namespace zephrin::startup {

// Process entry: chooses the run mode from the first argument and returns the exit status.
int app_main(int argc, char** argv);

// The application's start sequence; returns the exit status (after a quit, after activating a
// running instance, or when the watchdog mode ends). Ends the process with status 1 when the
// session cannot be claimed.
int run_app(int argc, char** argv);

}  // namespace zephrin::startup

#pragma once

// Reading config.json at launch. Never fails: whatever goes wrong, the application starts on the
// default settings, the user is told why through the settings' notice channel, and no writer
// exists, so a file that could not be used stays on disk exactly as it was.

#include <filesystem>

#include "base/result.h"
#include "settings/settings.h"

namespace zephrin::startup {

// Reads `config.json` from the state directory (agent_state_dir). Runs on the main thread before
// any window opens; the only blocking work it does there is this one small read (and, when the
// file is missing, writing the defaults once).
settings::Settings load_settings_at_launch();

// The same for a given state directory lookup result, for tests and for callers that already
// resolved it.
settings::Settings load_settings_at_launch(const Result<std::filesystem::path>& state_dir);

// Its two halves, for a launch that reads the file beside the main thread. The first, on any
// thread: config.json read (or written with the defaults when missing) and checked, or why it
// cannot be used.
Result<settings::Config> read_settings_at_launch(const Result<std::filesystem::path>& state_dir);
// The second, on the main thread: the settings of what the first gave, with their writer.
settings::Settings load_settings_at_launch(const Result<std::filesystem::path>& state_dir,
                                           Result<settings::Config> read);

}  // namespace zephrin::startup

#pragma once

#include <filesystem>

#include "base/result.h"

namespace zephrin::agent {

// The folder every store and install of the application keeps its files in: ZEPHRIN_STATE_DIR
// when set (taken unchanged, even when empty or relative), else ".zephrin" in HOME. Computed
// afresh at each call; neither creates nor checks the folder.
Result<std::filesystem::path> agent_state_dir();

}  // namespace zephrin::agent

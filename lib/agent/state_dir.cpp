/*
 * Picks the state folder from the environment alone, asking for HOME only when ZEPHRIN_STATE_DIR
 * is unset and failing when both are.
 */
#include "agent/state_dir.h"

#include <cstdlib>

namespace zephrin::agent {

Result<std::filesystem::path> agent_state_dir() {
    if (const char* dir = std::getenv("ZEPHRIN_STATE_DIR"))
        return std::filesystem::path(dir);
    const char* home = std::getenv("HOME");
    if (!home)
        return Error("Home directory is unavailable");
    return std::filesystem::path(home) / ".zephrin";
}

}  // namespace zephrin::agent

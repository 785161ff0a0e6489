#include "persist/harness.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace zephrin::persist {
namespace {

std::optional<std::filesystem::path> home_or(const char* variable, const char* under_home) {
    if (const char* v = std::getenv(variable); v && *v)
        return std::filesystem::path(v);
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / under_home;
    return std::nullopt;
}

bool exists(const std::optional<std::filesystem::path>& p) {
    std::error_code ec;
    return p && std::filesystem::exists(*p, ec);
}

}  // namespace

Harness default_harness() {
    if (exists(home_or("CLAUDE_CONFIG_DIR", ".claude")))
        return Harness::Claude;
    if (exists(home_or("CODEX_HOME", ".codex")))
        return Harness::Codex;
    if (exists(home_or("PI_CODING_AGENT_DIR", ".pi/agent")))
        return Harness::Pi;
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(home) / ".orvik" / "config.json", ec))
            return Harness::Orvik;
    }
    return Harness::Claude;
}

}  // namespace zephrin::persist

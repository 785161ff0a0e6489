#include "agent/harness_lookups.h"

#include <cstdlib>

namespace zephrin::agent {

namespace {

std::optional<std::filesystem::path> home_or(const char* variable, const char* under_home) {
    if (const char* v = std::getenv(variable); v && *v) return std::filesystem::path(v);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / under_home;
    return std::nullopt;
}

// A plain file where the folder should be does not count.
bool is_folder(const std::optional<std::filesystem::path>& path) {
    std::error_code ec;
    return path && std::filesystem::is_directory(*path, ec);
}

}  // namespace

Harness default_harness() {
    if (is_folder(home_or("CLAUDE_CONFIG_DIR", ".claude"))) return Harness::Claude;
    if (is_folder(home_or("CODEX_HOME", ".codex"))) return Harness::Codex;
    if (is_folder(home_or("PI_CODING_AGENT_DIR", ".pi/agent"))) return Harness::Pi;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return Harness::Claude;
    if (is_folder(std::filesystem::path(home) / ".orvik")) return Harness::Orvik;
    return Harness::Claude;
}

std::optional<std::filesystem::path> find_session_file(const std::filesystem::path& folder,
                                                       const std::string& name) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::filesystem::path candidate = it->path() / name;
        std::error_code kind;
        if (std::filesystem::is_directory(candidate, kind)) return candidate;
    }
    return std::nullopt;
}

}  // namespace zephrin::agent

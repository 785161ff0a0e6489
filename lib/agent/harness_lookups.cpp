#include "agent/harness_lookups.h"

#include <cstdlib>

namespace zephrin::agent {

namespace {

// A plain file where the folder should be does not count.
bool is_folder(const std::optional<std::filesystem::path>& path) {
    std::error_code ec;
    return path && std::filesystem::is_directory(*path, ec);
}

}  // namespace

std::optional<std::filesystem::path> harness_home_dir(Harness harness) {
    // An empty HOME locates nothing: its folders would be taken relative to the working folder.
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::nullopt;
    const char* variable = nullptr;
    const char* under_home = ".orvik";
    switch (harness) {
        case Harness::Codex:
            variable = "CODEX_HOME", under_home = ".codex";
            break;
        case Harness::Claude:
            variable = "CLAUDE_CONFIG_DIR", under_home = ".claude";
            break;
        case Harness::Pi:
            variable = "PI_CODING_AGENT_DIR", under_home = ".pi/agent";
            break;
        case Harness::Orvik:
            break;
    }
    if (const char* v = variable ? std::getenv(variable) : nullptr) {
        // Only a first component of exactly "~" is the home folder; the rest is joined component
        // by component, so "~//x" stays below it.
        std::filesystem::path value(v);
        auto part = value.begin();
        if (part == value.end() || *part != "~")
            return value;
        std::filesystem::path out(home);
        for (++part; part != value.end(); ++part)
            if (!part->empty())
                out /= *part;
        return out;
    }
    return std::filesystem::path(home) / under_home;
}

Harness default_harness() {
    for (Harness harness : {Harness::Claude, Harness::Codex, Harness::Pi}) {
        if (is_folder(harness_home_dir(harness)))
            return harness;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return Harness::Claude;
    if (is_folder(std::filesystem::path(home) / ".orvik"))
        return Harness::Orvik;
    return Harness::Claude;
}

std::optional<std::filesystem::path> find_session_file(const std::filesystem::path& folder,
                                                       const std::string& name) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::filesystem::path candidate = it->path() / name;
        std::error_code kind;
        if (std::filesystem::is_directory(candidate, kind))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace zephrin::agent

#include <cstdlib>

#include "agent/launch_recipes.h"
#include "base/bounded_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {
bool leaves_package(const std::string& relative) {
    if (relative.empty() || relative.front() == '/')
        return true;
    for (const auto& part : std::filesystem::path(relative))
        if (part == "..")
            return true;
    return false;
}
}  // namespace

// An installed adapter package's manifest: whatever it says, the program started lies inside
// the package and the command is one file name of node_modules/.bin.
void run_launch_recipes(const std::uint8_t* data, std::size_t size) {
    auto manifest =
        parse_json_bounded<agent::Json>(as_text(data, size), nullptr, JsonFailure::Discards);
    if (manifest.is_discarded())
        return;
    if (auto program = agent::manifest_program(manifest); program && leaves_package(*program))
        std::abort();
    if (auto name = agent::manifest_command_name(manifest, "@scope/package");
        name && (name->find('/') != std::string::npos || *name == ".." || *name == "."))
        std::abort();
}

}  // namespace zephrin::fuzz

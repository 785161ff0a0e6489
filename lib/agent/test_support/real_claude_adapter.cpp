/*
 * Fills a node_modules folder from package folders unpacked beforehand. The adapter's name and
 * version come from the application's own spec, and its dependencies from a fixed table. Each pair
 * is turned into a source folder name, checked for its marker file and then copied, and the first
 * failure ends the run with a text saying why.
 */
#include "agent/test_support/real_claude_adapter.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "agent/adapter_install.h"

namespace zephrin::agent::testing {
namespace {

// The folder bootstrap unpacks a package spec into: "@scope/name@1.2.3" -> "scope-name-1.2.3".
std::string flat_name(std::string_view name, std::string_view version) {
    // Only the name is rewritten: '@' is dropped and '/' becomes '-', so "@a/b" at "1.0" gives
    // "a-b-1.0".
    std::string out;
    for (char c : name) {
        if (c == '@')
            continue;
        out += c == '/' ? '-' : c;
    }
    return out + "-" + std::string(version);
}

}  // namespace

std::string lay_out_real_claude_adapter(const std::filesystem::path& install_dir) {
    const char* npm_dir = std::getenv("ZEPHRIN_NPM_DIR");
    if (!npm_dir)
        return "ZEPHRIN_NPM_DIR is not set";
    const std::optional<std::string> spec = adapter_package_spec(Harness::Claude);
    if (!spec)
        return "Claude has no adapter package";
    const PackageSpec adapter = split_package_spec(*spec);
    // The adapter's own dependencies at the versions its package.json names (tools/npm-pins.txt).
    const struct {
        std::string name;
        std::string version;
    } packages[] = {
        {adapter.name, adapter.version},
        {"@anthropic-ai/claude-agent-sdk", "0.3.309"},
        {"@agentclientprotocol/sdk", "2.0.1"},
        {"diff", "9.0.0"},
        {"zod", "4.6.7"},
    };
    for (const auto& p : packages) {
        const std::filesystem::path from =
            std::filesystem::path(npm_dir) / flat_name(p.name, p.version);
        // The marker is tested rather than the folder, so a folder without it counts as missing.
        if (!std::filesystem::exists(from / ".verified"))
            return from.string() + " is missing: pin " + p.name + "@" + p.version +
                   " in tools/npm-pins.txt and run tools/bootstrap";
        const std::filesystem::path to = install_dir / "node_modules" / p.name;
        std::error_code ec;
        // A scoped name such as "@a/b" needs its "@a" folder before the copy can create "b" inside
        // it.
        std::filesystem::create_directories(to.parent_path(), ec);
        // Without an overwrite option, a file that already exists is an error, so the install
        // folder should start without these packages.
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
        if (ec)
            return "cannot copy " + from.string() + ": " + ec.message();
    }
    return {};
}

}  // namespace zephrin::agent::testing

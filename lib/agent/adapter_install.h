#pragma once

// Adapter packages: which npm package each harness uses, at which version, and their installs in
// the state folder's `adapters` folder. Every install is staged in a sibling and renamed into place
// only when complete, so a folder under its final name is always a finished install.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/records/harness.h"
#include "agent/search_path.h"
#include "base/result.h"

namespace zephrin::agent {

// The pinned spec ("name@version"), replaced by a newer version the upgrade task recorded; none
// for Orvik, which runs its own executable.
std::optional<std::string> adapter_package_spec(Harness harness);
std::optional<std::string> pinned_adapter_spec(Harness harness);

struct PackageSpec {
    std::string name;
    std::string version;
};
// Splits at the last "@" unless it is the first character.
PackageSpec split_package_spec(std::string_view spec);

// The versions recorded in harnesses.json.
struct InstalledHarnesses {
    std::map<Harness, std::string> packages;
};
// Empty when the file is missing or unusable in any way; an unusable one (the pinned versions
// then apply) is also told to the user once, as kHarnessesUnreadable and the reason.
InstalledHarnesses read_installed_harnesses();
inline constexpr std::string_view kHarnessesUnreadable =
    "Installed agent versions are unreadable, so the built-in versions are used: ";
// The text of harnesses.json; an error says what is wrong with it.
Result<InstalledHarnesses> parse_installed_harnesses(std::string_view text);
// Replaces harnesses.json atomically, mode 0600, synced.
Result<void> write_installed_harnesses(const InstalledHarnesses& installed);

// The newest version of each adapter package that an upgrade installed and that did not start
// here, kept beside harnesses.json in its form (harnesses-failed.json); an upgrade passes over
// it until a newer version appears. Empty when the file is missing or unusable.
InstalledHarnesses read_failed_adapter_versions();
Result<void> write_failed_adapter_versions(const InstalledHarnesses& failed);

Result<std::filesystem::path> adapters_folder();
// The package request (name@version) with every "/" and "@" replaced by "_", in the adapters
// folder.
Result<std::filesystem::path> adapter_install_dir(std::string_view spec);
std::filesystem::path adapter_package_json(const std::filesystem::path& install_dir,
                                           std::string_view package);

// Whether starting the harness's adapter would have to run npm first: its package is not in the
// adapters folder yet. False for a harness without a package and when the folder is unknown.
bool adapter_install_needed(Harness harness);

// Installs `spec` with npm unless it is installed; returns the install folder. Installs take turns;
// a cancel ends the wait for the turn and the npm run.
Result<std::filesystem::path> npm_install_adapter(AgentStores& stores, std::string_view spec,
                                                  const SearchPath& search_path,
                                                  const ChildCancel& cancel);

// The last line that is not blank, without its line ending.
std::optional<std::string> last_message_line(std::string_view text);

// What a failed `npm install` of `spec` says went wrong, from its error output: the cause first
// (the registry cannot be reached, the package or version does not exist, the disk is full, or
// npm's own first error line), then npm's last line, which names its log. "npm failed" when npm
// said nothing.
std::string npm_failure_detail(std::string_view error_output, std::string_view spec);

// The helper file name: name, "-", 16 hex digits of the text's FNV-1a hash, ".mjs".
std::string adapter_file_name(std::string_view name, std::string_view text);
// Writes a helper program into the adapters folder under a name derived from its text; an existing
// file of that name is taken as is.
Result<std::filesystem::path> install_adapter_file(std::string_view name, std::string_view text);

// Six random letters and digits, for staging and temporary names.
std::string random_suffix();

}  // namespace zephrin::agent

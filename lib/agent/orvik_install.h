#pragma once

// The orvik harness: one native executable downloaded from its release host, verified against the
// published SHA-256 and its own --version before it is moved into place. Releases live in
// `harnesses/orvik/<version>` in the state folder; the newest usable one is used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_stores.h"
#include "agent/child_process.h"
#include "agent/semver.h"
#include "base/result.h"

namespace zephrin::agent {

inline constexpr const char* kOrvikFirstVersion = "0.0.14";

// The release host's root URL. A setting so that tests serve releases from loopback.
std::string orvik_release_host(AgentStores& stores);
void set_orvik_release_host(AgentStores& stores, std::string url);

// "v<version>/orvik-<platform>-<arch>.tar.gz" for this machine.
std::string orvik_archive_path(const SemVer& version);

// The lock of orvik installs, downloads and clean-ups, held while an install or an update of orvik
// runs, so that they never overlap. The wait for it ends when `cancel` is cancelled.
Result<CancellableMutex::Lock> lock_orvik_installs(AgentStores& stores, const ChildCancel& cancel);

Result<std::filesystem::path> orvik_install_folder();
// The greatest installed stable version of at least 0.0.14 with an executable `orvik`.
std::optional<SemVer> newest_orvik_version(const std::filesystem::path& install_folder);
// The newest installed executable; installs 0.0.14 first when there is none.
Result<std::filesystem::path> install_orvik_harness(AgentStores& stores, const ChildCancel& cancel);
// Downloads, verifies and installs `version` unless it is installed; returns its executable.
Result<std::filesystem::path> download_orvik_release(AgentStores& stores,
                                                     const std::filesystem::path& install_folder,
                                                     const SemVer& version,
                                                     const ChildCancel& cancel);
// The release host's own files: the checksum file's SHA-256 (its first word, 64 hex digits),
// and "latest.txt"'s version (a leading "v" allowed; stable and at least 0.0.14).
Result<std::string> parse_orvik_checksum(std::string_view body);
Result<SemVer> parse_orvik_latest(std::string_view body);
Result<std::string> fetch_orvik_release_file(AgentStores& stores, const std::string& path,
                                             size_t max_bytes);

}  // namespace zephrin::agent

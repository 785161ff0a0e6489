/*
 * Names a run's folder from its start time and process id and creates it as a new directory under
 * the crash root, returning the canonical form that watchdog_mode expects as its argument.
 */
#include "diagnostics/session_folder.h"

#include <fmt/format.h>
#include <unistd.h>

#include "common/folders.h"
#include "diagnostics/report.h"

namespace zephrin::diagnostics {

std::string session_folder_name(uint64_t start_ms, pid_t pid) {
    return fmt::format("session-{}-{}", start_ms, pid);
}

Result<std::filesystem::path> create_session_folder() {
    auto root = ZTRY(crash_root());
    ZTRY(common::create_dir_all(root, 0700));
    auto folder = root / session_folder_name(unix_millis(), ::getpid());
    ZTRY(common::create_dir_new(folder, 0700));
    return common::canonical_path(folder);
}

}  // namespace zephrin::diagnostics

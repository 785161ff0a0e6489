#pragma once

// Replaces a file so that a reader (or the next start after a crash) sees either the old content
// or the new one, never a mix: the bytes go to a "<name>.tmp" sibling, which is synced as asked
// and then renamed over the target.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace zephrin {

enum class Sync {
    None,          // rely on the rename alone (fine for caches)
    File,          // fsync the new file before the rename
    FileAndFolder  // also fsync the folder after the rename, so the rename itself is durable
};

struct AtomicWriteOptions {
    Sync sync{Sync::File};
    mode_t mode{0644};
};

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               AtomicWriteOptions options = {});

// The sibling the bytes are written to before the rename.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

namespace testing {
// Replaces rename(2) for tests that need it to fail; pass nullptr to restore.
using RenameFn = int (*)(const char* from, const char* to);
void set_rename_for_testing(RenameFn fn);
}  // namespace testing

}  // namespace zephrin

#pragma once

// Test helpers for "Show in Files" on a machine without a file manager: a PATH on which both the
// file manager's D-Bus call and the folder handler fail, and a wait for the notice that says so.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "base/user_notice.h"

namespace zephrin::testing {

// For its scope, `dbus-send` and `xdg-open` are the only programs on PATH, and both fail.
class NoFileManager {
public:
    NoFileManager() {
        std::filesystem::create_directories(root_ / "bin");
        for (const char* program : {"dbus-send", "xdg-open"}) {
            const std::filesystem::path file = root_ / "bin" / program;
            write_file(file, "#!/bin/sh\nexit 3\n");
            ::chmod(file.c_str(), 0755);
        }
    }

private:
    TempDir root_{"no-file-manager"};
    ScopedEnv path_{"PATH", (root_ / "bin").string()};
};

// The notices posted so far, once the first has come (the reveal runs off the main thread).
inline std::vector<std::string> wait_for_notices() {
    std::vector<std::string> said;
    (void)wait_until([&] {
        said = user_notice::take();
        return !said.empty();
    });
    return said;
}

}  // namespace zephrin::testing

#pragma once

// The Claude adapter package at the version the application pins, with the agent SDK and the
// libraries its entry module imports, laid out in an install folder as npm installs them. The
// packages come unpacked from the bootstrap's pinned tarballs (ZEPHRIN_NPM_DIR); the platform
// build of the Claude Code program is not among them, so tests give the SDK a stand-in program.

#include <filesystem>
#include <string>

namespace zephrin::agent::testing {

// Copies the packages into `install_dir`/node_modules. An empty text on success, else why not.
std::string lay_out_real_claude_adapter(const std::filesystem::path& install_dir);

}  // namespace zephrin::agent::testing

/*
 * Gives path-based readers one temporary folder per process and fills files in it. The first
 * scratch_dir call creates the folder, exports its path to the environment and registers the
 * removal; later calls just return it.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zephrin::fuzz {

namespace {

std::filesystem::path* made = nullptr;

void remove_scratch() {
    std::error_code ec;
    if (made)
        std::filesystem::remove_all(*made, ec);
}

}  // namespace

const std::filesystem::path& scratch_dir() {
    if (!made) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zephrin-fuzz-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so from here on pattern holds the real
        // folder name.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        made = new std::filesystem::path(pattern);
        ::setenv("ZEPHRIN_STATE_DIR", pattern.c_str(), 1);
        std::atexit(remove_scratch);
    }
    return *made;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

}  // namespace zephrin::fuzz

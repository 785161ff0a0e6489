#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace zephrin::fuzz {

// A private state folder for readers that go through files: made once per process, pointed to by
// ZEPHRIN_STATE_DIR, removed at exit. Nothing of the user's own state is ever read or written.
const std::filesystem::path& scratch_dir();

// Replaces `path` with exactly `bytes`.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zephrin::fuzz

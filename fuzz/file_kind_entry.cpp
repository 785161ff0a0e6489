#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/file_kind.h"
#include "document/file_read.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The first line is a file name, the rest the file's bytes: the name's kind and language, and
// the bytes decoded as a document would, both from memory and from a file.
void run_file_kind(const std::uint8_t* data, std::size_t size) {
    std::string_view input = as_text(data, size);
    auto newline = input.find('\n');
    std::string_view name = input.substr(0, newline);
    std::string_view bytes =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const std::filesystem::path path{std::string(name)};
    (void)document::file_kind_for_path(path);
    const auto language = document::language_for_path(path);
    if (language.empty())
        std::abort();
    auto in_memory = document::decode_text_bytes(bytes);
    // Decoded text is the bytes themselves, never repaired.
    if (in_memory && in_memory->to_string() != bytes)
        std::abort();
    const auto file = scratch_dir() / "document.txt";
    write_bytes(file, bytes);
    auto from_file = document::read_text_file(file);
    if (from_file.ok() != in_memory.ok())
        std::abort();
    if (from_file && from_file->to_string() != bytes)
        std::abort();
}

}  // namespace zephrin::fuzz

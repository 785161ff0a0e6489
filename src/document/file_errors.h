#pragma once

// Failed file operations as the user reads them: one sentence naming the file and the reason in
// plain words ("Can't save notes.txt: disk is full"). An error made from a system call carries its
// errno as a payload (`io_error`), so the sentence can be chosen under any context added later;
// an error made from a message ("Not a regular file") reaches the user as it is.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace zephrin::document {

enum class FileOperation : uint8_t { Open, Create, Rename, Move, Save, Search };

// The errno carried by an input/output error.
struct OsErrorCode {
    int code{0};
};

// The system's message for `code` ("No such file or directory") with the code attached.
Error io_error(int code);

std::string file_operation_error(FileOperation operation, const std::filesystem::path& path,
                                 const Error& error);
// The same for a bare errno.
std::string file_operation_error(FileOperation operation, const std::filesystem::path& path,
                                 int code);

}  // namespace zephrin::document

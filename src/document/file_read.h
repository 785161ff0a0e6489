#pragma once

// Reading a document's file, off the main thread only: opening so that links, folders, devices and
// pipes are refused without blocking, turning bytes into text within the 1 GiB limit (binary and
// invalid UTF-8 are refused, never repaired), comparing a file with a text without reading it
// into memory, and the identity that tells whether a file changed.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "document/text_snapshot.h"
#include "persist/file_identity.h"

namespace zephrin::document {

inline constexpr size_t kTextLimit = size_t{1} << 30;     // 1 GiB
inline constexpr size_t kImageLimit = size_t{32} << 20;   // 32 MiB
inline constexpr size_t kPreviewLimit = size_t{8} << 20;  // 8 MiB
inline constexpr size_t kReadBuffer = 64 * 1024;
inline constexpr size_t kUtf8Window = 4096;

// Compared around each read and save, to tell a file changed or replaced under the document.
using persist::FileIdentity;

// An open descriptor, closed with the object.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& o) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_{-1};
};

// Read-only, not following a final link, never blocking on a pipe or device; anything but a
// regular file is "Not a regular file". System failures carry their errno (`io_error`).
Result<FileDescriptor> open_regular_file(const std::filesystem::path& path);
Result<FileIdentity> identity_of(const FileDescriptor& file);

// The whole file as text: over 1 GiB "File exceeds the 1 GiB text limit" (growing past it while
// read: "File grew beyond the 1 GiB text limit"), a control byte "Unsupported binary file",
// invalid UTF-8 "stream did not contain valid UTF-8" (a 4 KiB window without a valid prefix) or
// "stream contained invalid UTF-8" (at the end). `limit` is always the 1 GiB text limit in the
// program; tests hand a small one to meet its edges without a gibibyte of text.
Result<components::Rope> decode_text_file(const FileDescriptor& file, size_t limit = kTextLimit);
// The same over bytes in memory (fuzzing and tests feed it directly).
Result<components::Rope> decode_text_bytes(std::string_view bytes, size_t limit = kTextLimit);
Result<components::Rope> read_text_file(const std::filesystem::path& path);

// The coarse wall clock the file system stamps changes with, read before a file's status: what
// `settled_identity` weighs that status against.
timespec change_clock_now();

// `identity`, read after `started` (change_clock_now), when it vouches for the file's bytes: its
// last change lies in an earlier tick of the clock that stamps changes, so any later write stamps
// a later time and shows as another identity. None when the change fell in the tick the read
// started in, as a second write within that tick could leave size and times as they were.
std::optional<FileIdentity> settled_identity(const FileIdentity& identity, timespec started);

// A file's text with the identity that vouches for it (settled_identity): none when the file's
// status moved while it was read, or the text read is not the size it said.
struct TextAndIdentity {
    components::Rope text;
    std::optional<FileIdentity> identity;
};
Result<TextAndIdentity> read_text_and_identity(const std::filesystem::path& path);

// Whether the file holds exactly `text`: a different size answers at once; otherwise the bytes are
// compared in 4 KiB pieces and one more byte is asked for at the end (a file that grew).
Result<bool> file_matches_text(const std::filesystem::path& path, const TextSnapshot& text);

// The same for two texts at once, in one read of the file: whether it holds `first`, and whether
// it holds `second`.
Result<std::pair<bool, bool>> file_matches_texts(const std::filesystem::path& path,
                                                 const TextSnapshot& first,
                                                 const TextSnapshot& second);

// The same over an open file, read from its start.
Result<std::pair<bool, bool>> file_matches_texts(const FileDescriptor& file,
                                                 const TextSnapshot& first,
                                                 const TextSnapshot& second);

std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path);

// An image file's bytes within 32 MiB: "File exceeds the 32 MB limit", or "File grew beyond the
// size limit while reading". Decoding is the image viewer's.
Result<std::string> read_image_bytes(const std::filesystem::path& path);

}  // namespace zephrin::document

#pragma once

// A ZIP file read once into folders: its central directory becomes a map from each folder inside
// it to its ordered children, with every entry path checked to be relative, plain and consistent
// (no "..", no file that is also a folder). Members are not decompressed to build it. The archive
// stays open for reading members, one reader at a time, and the file's identity is kept so that a
// holder can tell when the ZIP on disk changed since it was read (`zip_unchanged`).
//
// Everything here blocks on the file system: call it off the main thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "persist/file_identity.h"

struct zip;

namespace zephrin::archive {

using Path = std::filesystem::path;

// Texts of a refused or unreadable ZIP.
inline constexpr const char* kCannotOpenZip = "Cannot open ZIP";
inline constexpr const char* kChooseZipFile = "Choose a ZIP file";
inline constexpr const char* kCannotReadZip = "Cannot read ZIP";
inline constexpr const char* kTooManyEntries = "ZIP contains too many entries to browse";
inline constexpr const char* kInvalidEntryPath = "ZIP contains an invalid entry path";
inline constexpr const char* kNestedTooDeeply = "ZIP folders are nested too deeply";
inline constexpr const char* kUnsupportedEntryPath = "ZIP contains an unsupported entry path";
inline constexpr const char* kConflictingNames = "ZIP has conflicting file and folder names";
inline constexpr const char* kChangedWhileOpening =
    "ZIP changed while it was being opened; reopen it";

// More entries, or more distinct paths, than a ZIP may hold to be browsed.
inline constexpr size_t kMaxEntries = 100'000;
// More components than an entry path may have.
inline constexpr size_t kMaxDepth = 64;

// The system error behind "Cannot open ZIP", carried as the error's payload.
struct SystemError {
    int code{0};
};

enum class ChildKind : uint8_t { File, Folder };

struct ZipChild {
    // The child's whole path inside the ZIP ("docs/readme.md"), not only its name.
    std::string path;
    ChildKind kind{ChildKind::File};
    bool is_folder() const { return kind == ChildKind::Folder; }
    friend bool operator==(const ZipChild&, const ZipChild&) = default;
};

// The open archive; its reader is not safe for two readers at once.
class ZipArchive {
public:
    explicit ZipArchive(::zip* handle) : handle_(handle) {}
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The decompressed bytes of entry `index`, at most `limit` of them ("Cannot read ZIP" with the
    // reader's cause, e.g. for a compression method this build cannot read).
    Result<std::string> read(uint64_t index, uint64_t limit);
    // Runs `f` with the reader while no one else reads through it.
    template <typename F>
    decltype(auto) locked(F&& f) {
        std::lock_guard lock(mutex_);
        return f(handle_);
    }

private:
    std::mutex mutex_;
    ::zip* handle_;
};

struct ZipFolder {
    // The ZIP file's canonical path.
    Path path;
    persist::FileIdentity snapshot;  // of the file as it was opened
    // Folder path inside the ZIP ("" for the top level, always present) to its children, folders
    // first, then by lower-cased name, then by name.
    std::unordered_map<std::string, std::vector<ZipChild>> folders;
    // File path inside the ZIP to the index of its entry; a later entry of the same path wins.
    std::unordered_map<std::string, uint64_t> files;
    std::shared_ptr<ZipArchive> archive;
};

// Reads the whole central directory of the ZIP at `path` into a folder tree.
Result<std::shared_ptr<const ZipFolder>> read_zip_folder(const Path& path);
// The same over a ZIP held in memory, which has no file to check (fuzzing): its path is empty and
// `zip_unchanged` is false for it.
Result<std::shared_ptr<const ZipFolder>> read_zip_folder_from_bytes(std::string_view bytes);

// Whether the file at the folder's path still has the identity and stamp it was read with; false
// when its metadata cannot be read.
bool zip_unchanged(const ZipFolder& folder);

// The ZIP file that holds `path` (the path itself included): the archive's path and the member
// path inside it ("" for the ZIP itself). Nothing when no ancestor is a regular file named *.zip.
struct ZipLocationOnDisk {
    Path archive;
    std::string member;
    friend bool operator==(const ZipLocationOnDisk&, const ZipLocationOnDisk&) = default;
};
std::optional<ZipLocationOnDisk> zip_archive_for_path(const Path& path);

// Whether a file name's extension is "zip" in any letter case (the text after the last dot, a dot
// in first place not counting).
bool has_zip_extension(const std::string& name);

// The ZIP reader's safe relative form of a stored entry name: split at "/" and "\" (only at "\"
// after a verbatim "\\?\" prefix), drive, share and root prefixes dropped, "." skipped, ".."
// removing the last kept component; nothing for a NUL byte or a ".." with nothing to remove.
std::optional<std::vector<std::string>> safe_entry_components(const std::string& name);

// A stored name as text: itself when it is UTF-8, else decoded as code page 437.
std::string entry_name_text(const std::string& raw);

}  // namespace zephrin::archive

#pragma once

// The values a diff load produces and caches: one side of a file, the loaded pair and what must
// be unchanged for a cached pair to hold.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zephrin::git {

using Bytes = std::shared_ptr<const std::string>;

struct DiffSide {
    std::string text;
    std::string mode;
    Bytes raw;
    bool binary{false};
};

struct LoadedDiff {
    // Before and after bytes of an image file, when it is one.
    std::optional<std::pair<Bytes, Bytes>> image;
    std::string old_text;
    std::string new_text;
    std::optional<std::string> message;
    const char* old_label{""};
    const char* new_label{""};
    bool is_file{false};
    // Each side was there (absent sides have no mode).
    bool old_exists{false};
    bool new_exists{false};
};

bool same_loaded(const LoadedDiff& a, const LoadedDiff& b);

struct FileStamp {
    bool present{false};
    uint64_t inode{0};
    uint64_t size{0};
    int64_t mtime_s{0}, mtime_ns{0}, ctime_s{0}, ctime_ns{0};
    uint32_t mode{0};
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct DiffFingerprintStatus {
    std::string path;
    std::optional<std::string> rename_source;
    char index_status{'.'};
    char worktree_status{'.'};
    bool untracked{false};
    bool unmerged{false};
    friend bool operator==(const DiffFingerprintStatus&, const DiffFingerprintStatus&) = default;
};

struct DiffFingerprint {
    std::vector<FileStamp> stamps;
    std::optional<std::string> head_oid;
    std::optional<DiffFingerprintStatus> status;
    uint64_t config_digest{0};
    uint64_t generation{0};
    bool matches(const DiffFingerprint& other) const { return *this == other; }
    friend bool operator==(const DiffFingerprint&, const DiffFingerprint&) = default;
};

struct DiffCacheEntry {
    std::filesystem::path root;
    std::filesystem::path path;
    bool staged{false};
    DiffFingerprint fingerprint;
    std::shared_ptr<const LoadedDiff> loaded;
};

}  // namespace zephrin::git

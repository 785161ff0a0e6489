#pragma once

// The release feed and what the application checks before it installs an update: the feed's
// record, the version order, the downloaded archive's size, digest and detached signature, and
// unpacking it without letting any entry leave the staging folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "base/result.h"
#include "zephrin_version.h"

namespace zephrin::updater {

// The version this build is.
inline constexpr std::string_view kCurrentVersion = ZEPHRIN_VERSION;
// The feed body is read through this limit; a longer body is refused.
inline constexpr size_t kFeedLimit = 64 * 1024;

struct Release {
    std::string version;
    std::string url;
    std::string sha256;  // 64 lowercase hexadecimal digits
    uint64_t size{0};
    friend bool operator==(const Release&, const Release&) = default;
};

// "null" (white space around allowed): no release; an object with the four keys (others
// ignored, each of the four once) or an array of the four values in order: that release.
Result<std::optional<Release>> parse_release_feed(std::string_view body);

// The first three dot-separated pieces as numbers; a piece that does not read counts as 0.
std::array<uint64_t, 3> version_triple(std::string_view version);
// Strictly newer than `current`.
bool is_newer(std::string_view version, std::string_view current = kCurrentVersion);

// GET https://<host>/v1/releases/latest within 20 s, the body read through the feed limit;
// `ca_file` as for the download.
Result<std::optional<Release>> fetch_latest_release(const std::string& host,
                                                    const std::string& ca_file = {});

// Checks a download as it arrives: never more than the announced size, and at the end exactly
// that size with the announced digest.
class DownloadCheck {
public:
    explicit DownloadCheck(const Release& release);
    ~DownloadCheck();
    DownloadCheck(const DownloadCheck&) = delete;
    DownloadCheck& operator=(const DownloadCheck&) = delete;

    // "Update larger than announced" once the total passes the size.
    Result<void> add(std::string_view chunk);
    // "Update download damaged" unless size and digest match.
    Result<void> finish();
    uint64_t total() const { return total_; }

private:
    Release release_;
    uint64_t total_{0};
    Sha256 digest_;
};

// The size of a raw Ed25519 public key; a release key of any other size verifies nothing.
inline constexpr size_t kPublicKeySize = 32;

// The detached Ed25519 signature (64 bytes) of the archive's bytes, against a 32-byte raw public
// key: "Update signature invalid" when it does not verify.
Result<void> verify_signature(std::string_view archive, std::string_view signature,
                              std::string_view public_key);

// Unpacks the tar archive at `archive` into the existing folder `into`. Refuses, before writing
// anything, an entry with an absolute path or a ".." part, a device or fifo, and a link whose
// target would leave the folder: "Update archive has an unsafe entry: <path>".
Result<void> unpack_update(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace zephrin::updater

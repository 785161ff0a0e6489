/*
 * Turns the release feed into a checked record and puts a downloaded archive through its checks
 * and unpacking. A size-limited body goes from fetch_latest_release to parse_release_feed, which
 * yields a release, an empty optional for a null feed, or an error. The record's size and sha256
 * then drive DownloadCheck, which takes the chunks in order through add and closes with finish.
 * The signature is verified over archive bytes in memory, while unpacking reads the archive from
 * its path.
 */
#include "updater/release.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "agent/release_fetch.h"
#include "base/bounded_json.h"
#include "updater/texts.h"

namespace zephrin::updater {
namespace {

using Json = nlohmann::json;

Error invalid(std::string_view why) {
    return Error(std::string(texts::kFeedInvalid) + ": " + std::string(why));
}

// The type is tested first because get<std::string> throws on any other JSON type, and callers
// expect a Result.
Result<std::string> text_of(const Json& v, std::string_view key) {
    if (!v.is_string())
        return invalid(std::string(key) + " is not a string");
    return v.get<std::string>();
}

// Expects non-null pointers in the order version, url, sha256, size. Only types and the sign of
// the size are checked: a sha256 of "ab" passes here and fails later in DownloadCheck::finish.
Result<Release> release_of(const std::array<const Json*, 4>& values) {
    Release r;
    r.version = ZTRY(text_of(*values[0], "version"));
    r.url = ZTRY(text_of(*values[1], "url"));
    r.sha256 = ZTRY(text_of(*values[2], "sha256"));
    const Json& size = *values[3];
    // The parser stores 5 as unsigned, -1 as signed and 1.5 as floating point, so -1 fails on its
    // sign and 1.5 on its type.
    if (!size.is_number_unsigned() && !(size.is_number_integer() && size.get<int64_t>() >= 0))
        return invalid("size is not a non-negative integer");
    r.size = size.get<uint64_t>();
    return r;
}

std::string hex(const unsigned char* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

// A relative path without ".." parts (and not empty).
bool stays_inside(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return false;
    std::filesystem::path p{std::string(path)};
    // Whole parts are compared, so "a..b" passes, while "bin/../x" is refused although it would
    // land inside.
    for (const auto& part : p)
        if (part == "..")
            return false;
    return true;
}

// Where a symbolic link at `entry` pointing to `target` lands, relative to the folder; none when
// it leaves it.
bool link_stays_inside(std::string_view entry, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    std::filesystem::path joined =
        std::filesystem::path(std::string(entry)).parent_path() / std::string(target);
    // Normalizing leaves ".." parts only at the front. Entry "bin/out" with target "../../etc"
    // joins to "bin/../../etc", becomes "../etc" and drops the depth to -1; target "../lib"
    // becomes "lib" and ends at 1.
    int depth = 0;
    for (const auto& part : joined.lexically_normal()) {
        if (part == "..")
            --depth;
        else if (part != "." && !part.empty())
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

// Frees the handle on every early return. Pass it by reference, since a copy would free the same
// handle twice.
struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};
struct ArchiveWriter {
    archive* a = archive_write_disk_new();
    ~ArchiveWriter() { archive_write_free(a); }
};

}  // namespace

Result<std::optional<Release>> parse_release_feed(std::string_view body) {
    if (body.size() > kFeedLimit)
        return Error(texts::kFeedTooLarge);
    Json tree = parse_json_bounded<Json>(body, nullptr, JsonFailure::Discards);
    if (tree.is_discarded())
        return invalid("not JSON");
    if (tree.is_null())
        return std::optional<Release>();
    static constexpr std::array<const char*, 4> kKeys = {"version", "url", "sha256", "size"};
    // These point into `tree`, which has to outlive the release_of call; release_of copies the
    // strings out.
    std::array<const Json*, 4> values{};
    if (tree.is_array()) {
        // Checked before indexing, because operator[] on a non-const array grows it with nulls
        // instead of failing.
        if (tree.size() != 4)
            return invalid("expected 4 values");
        for (size_t i = 0; i < 4; ++i)
            values[i] = &tree[i];
    } else if (tree.is_object()) {
        // The parser keeps the last of repeated keys; a repeated key is refused on the text.
        for (size_t i = 0; i < 4; ++i) {
            auto it = tree.find(kKeys[i]);
            if (it == tree.end())
                return invalid(std::string("missing ") + kKeys[i]);
            values[i] = &*it;
        }
        size_t seen = 0;
        // Depth 1 holds the outermost object's own keys, so a "version" nested inside an ignored
        // value is not counted.
        Json::parser_callback_t count = [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (depth == 1 && event == Json::parse_event_t::key) {
                for (const char* k : kKeys)
                    if (parsed == k)
                        ++seen;
            }
            return true;
        };
        // Parsed only for the callback to count the keys; the value itself is not wanted.
        [[maybe_unused]] const Json walked =
            parse_json_bounded<Json>(body, count, JsonFailure::Discards);
        // All four keys were found above, so one "version" too many makes this 5. Repeats of
        // ignored keys do not count.
        if (seen != 4)
            return invalid("repeated key");
    } else {
        return invalid("not a release");
    }
    return std::optional<Release>(ZTRY(release_of(values)));
}

std::array<uint64_t, 3> version_triple(std::string_view version) {
    std::array<uint64_t, 3> out{0, 0, 0};
    size_t start = 0;
    for (size_t i = 0; i < 3; ++i) {
        // substr throws when the start lies past the end. A start equal to the size, as after the
        // dot in "1.", gives an empty piece that counts as 0.
        if (start > version.size())
            break;
        size_t end = version.find('.', start);
        std::string_view piece = version.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty() && piece.front() == '+')
            piece.remove_prefix(1);
        uint64_t value = 0;
        bool ok = !piece.empty();
        for (char c : piece) {
            // Tests for overflow before multiplying: the step is taken only if value * 10 plus the
            // digit still fits. Twenty nines stop at the last digit, and the piece counts as 0
            // instead of wrapping.
            if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        // Digits read before a bad character are dropped too: "1.0.70-beta" gives {1, 0, 0}.
        out[i] = ok ? value : 0;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

// Arrays compare from the first element on, so "1.1" as {1, 1, 0} beats {1, 0, 69}. A fourth piece
// plays no part.
bool is_newer(std::string_view version, std::string_view current) {
    return version_triple(version) > version_triple(current);
}

Result<std::optional<Release>> fetch_latest_release(const std::string& host,
                                                    const std::string& ca_file) {
    std::string body = ZTRY(agent::http_get_limited("https://" + host + "/v1/releases/latest",
                                                    kFeedLimit, 20L, ca_file));
    return parse_release_feed(body);
}

DownloadCheck::DownloadCheck(const Release& release) : release_(release) {}

DownloadCheck::~DownloadCheck() = default;

// The total is raised before the test and never falls, so once one chunk is refused, later ones
// are too. The refused chunk is not hashed.
Result<void> DownloadCheck::add(std::string_view chunk) {
    total_ += chunk.size();
    if (total_ > release_.size)
        return Error(texts::kLargerThanAnnounced);
    digest_.update(chunk);
    return ok();
}

Result<void> DownloadCheck::finish() {
    Sha256Digest out = digest_.finish();
    // add bounds the size only from above, so a download that stopped short is caught here. The
    // digests compare as text, which makes the lowercase digits of hex part of the contract.
    if (total_ != release_.size || hex(out.data(), out.size()) != release_.sha256)
        return Error(texts::kDownloadDamaged);
    return ok();
}

Result<void> verify_signature(std::string_view archive, std::string_view signature,
                              std::string_view public_key) {
    if (public_key.size() != kPublicKeySize)
        return Error(texts::kNoVerifyingKey);
    if (!ed25519_verify(public_key, archive, signature))
        return Error(texts::kSignatureInvalid);
    return ok();
}

Result<void> unpack_update(const std::filesystem::path& archive_path,
                           const std::filesystem::path& into) {
    // A reader only moves forward, so each pass opens the file afresh. Compression is detected by
    // libarchive, not taken from the file name.
    auto open = [&](ArchiveReader& r) -> Result<void> {
        archive_read_support_format_tar(r.a);
        archive_read_support_filter_all(r.a);
        if (archive_read_open_filename(r.a, archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
            return Error(archive_error_string(r.a) ? archive_error_string(r.a)
                                                   : "cannot open archive");
        return ok();
    };
    // First pass: every entry is checked before anything is written. The second writes each
    // entry under `into` (an absolute name of our making), still refusing ".." and paths
    // through links.
    {
        ArchiveReader r;
        ZTRY(open(r));
        archive_entry* entry = nullptr;
        int rc;
        while ((rc = archive_read_next_header(r.a, &entry)) == ARCHIVE_OK) {
            std::string path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
            auto type = archive_entry_filetype(entry);
            bool safe =
                stays_inside(path) && (type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK);
            if (safe && type == AE_IFLNK) {
                const char* target = archive_entry_symlink(entry);
                safe = target && link_stays_inside(path, target);
            }
            // A hard link names its target from the archive's root, unlike a symbolic link, which
            // starts at its own folder; hence the plain path check.
            if (const char* hard = archive_entry_hardlink(entry))
                safe = safe && stays_inside(hard);
            if (!safe)
                return Error(std::string(texts::kUnsafeEntry) + path);
        }
        // Any end other than a clean end of archive, a warning included, refuses the update while
        // `into` is still untouched.
        if (rc != ARCHIVE_EOF)
            return Error(archive_error_string(r.a) ? archive_error_string(r.a)
                                                   : "unreadable archive");
    }
    ArchiveReader r;
    ZTRY(open(r));
    ArchiveWriter w;
    archive_write_disk_set_options(w.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(r.a, &entry) == ARCHIVE_OK) {
        std::string path = archive_entry_pathname(entry);
        // The first pass has refused absolute names; with one, operator/ would drop `into` and
        // yield the name alone.
        archive_entry_set_pathname(entry, (into / path).c_str());
        // Without the prefix the target would be looked up from the process's working directory.
        // Symbolic link targets stay as written, since they resolve from the link's own folder.
        if (const char* hard = archive_entry_hardlink(entry))
            archive_entry_set_hardlink(entry, (into / hard).c_str());
        if (archive_write_header(w.a, entry) != ARCHIVE_OK)
            return Error(archive_error_string(w.a) ? archive_error_string(w.a) : "cannot unpack");
        const void* buffer;
        size_t size;
        la_int64_t offset;
        while (archive_read_data_block(r.a, &buffer, &size, &offset) == ARCHIVE_OK)
            if (archive_write_data_block(w.a, buffer, size, offset) != ARCHIVE_OK)
                return Error(archive_error_string(w.a) ? archive_error_string(w.a)
                                                       : "cannot unpack");
        archive_write_finish_entry(w.a);
    }
    return ok();
}

}  // namespace zephrin::updater

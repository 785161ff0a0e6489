/*
 * Lets a draft's saved text be kept as a reference to the file that holds it.
 * `reference_saved_file` makes the reference once the file's bytes match the rope, `to_json` and
 * `from_json` carry it as text, and `read_referenced_file` streams the bytes back, checking length
 * and SHA-256. `file_unchanged` compares only the file's identity and reads no content. Both
 * readers share `read_pieces`, which holds one 64 KiB buffer however large the file is.
 */
#include "app_state/draft_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/digest.h"
#include "persist/json_text.h"
#include "persist/regular_file.h"

namespace zephrin::app_state {
namespace {

constexpr size_t kReadPiece = 64 * 1024;
constexpr std::string_view kFileChanged = "the file changed since the draft was stored";

// An open descriptor, closed with the object.
struct OpenFile {
    // Owned by the object, so the early returns below need no close of their own.
    int fd{-1};
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the whole file in pieces, handing each to `f`; false from `f` stops the read.
template <typename F>
Result<void> read_pieces(int fd, F&& f) {
    std::string buffer(kReadPiece, '\0');
    while (true) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any byte arrived; it is tried again.
            if (errno == EINTR)
                continue;
            return persist::system_error(errno);
        }
        if (n == 0)
            return ok();
        // A stop asked for by `f` is also a success, so callers keep their own flag (`same`,
        // `too_long`) to tell it from the end of the file.
        if (!f(std::string_view(buffer.data(), static_cast<size_t>(n))))
            return ok();
    }
}

}  // namespace

std::string DraftFileRef::to_json() const {
    nlohmann::ordered_json j;
    j["path"] = path.string();
    j["device"] = identity.device;
    j["inode"] = identity.inode;
    j["size"] = static_cast<uint64_t>(identity.size);
    // Times are pairs of seconds and nanoseconds, which `from_json` reads back by index.
    j["modified"] = {identity.modified_seconds, identity.modified_nanoseconds};
    j["changed"] = {identity.changed_seconds, identity.changed_nanoseconds};
    j["sha256"] = sha256;
    return j.dump();
}

Result<DraftFileRef> DraftFileRef::from_json(std::string_view text) {
    auto j = parse_saved_json(text, JsonFailure::Discards);
    if (j.is_discarded() || !j.is_object())
        return Error("invalid draft file record");
    // Text that does not parse is caught above; a missing key or a wrong type throws here. Both
    // end in the same error.
    try {
        DraftFileRef ref;
        ref.path = j.at("path").get<std::string>();
        ref.identity.device = j.at("device").get<uint64_t>();
        ref.identity.inode = j.at("inode").get<uint64_t>();
        ref.identity.size = static_cast<int64_t>(j.at("size").get<uint64_t>());
        ref.identity.modified_seconds = j.at("modified").at(0).get<int64_t>();
        ref.identity.modified_nanoseconds = j.at("modified").at(1).get<int64_t>();
        ref.identity.changed_seconds = j.at("changed").at(0).get<int64_t>();
        ref.identity.changed_nanoseconds = j.at("changed").at(1).get<int64_t>();
        ref.sha256 = j.at("sha256").get<std::string>();
        return ref;
    } catch (const nlohmann::json::exception&) {
        return Error("invalid draft file record");
    }
}

std::optional<DraftFileRef> reference_saved_file(const std::filesystem::path& path,
                                                 const components::Rope& saved) {
    // The record is JSON text, which a path that is not UTF-8 cannot be.
    if (!path.is_absolute() || !persist::json_text::is_valid_utf8(path.native()))
        return std::nullopt;
    auto opened = persist::open_regular_file(path);
    if (!opened.ok())
        return std::nullopt;
    OpenFile file{*opened};
    // Taken from the descriptor, so it describes the file being read even if the path is replaced
    // meanwhile.
    auto before = persist::identity_of_descriptor(file.fd);
    if (!before.ok() || static_cast<uint64_t>(before->size) != saved.len())
        return std::nullopt;
    Sha256 digest;
    size_t at = 0;
    bool same = true;
    auto read = read_pieces(file.fd, [&](std::string_view piece) {
        // The file may have grown since its size was checked; the range asked of the rope must not
        // pass its end.
        if (at + piece.size() > saved.len()) {
            same = false;
            return false;
        }
        // Compared chunk by chunk, so the saved text is never copied whole.
        size_t done = 0;
        // Chunks and pieces break at different places, and `done` is the offset within the piece.
        // A piece of 65'536 bytes over chunks of 40'000 and 30'000 is compared as 40'000, then
        // 25'536.
        saved.for_each_chunk(at, at + piece.size(), [&](std::string_view chunk, size_t) {
            same = same && piece.substr(done, chunk.size()) == chunk;
            done += chunk.size();
            return same;
        });
        digest.update(piece);
        at += piece.size();
        return same;
    });
    // `at` falls short when the file shrank during the read.
    if (!read.ok() || !same || at != saved.len())
        return std::nullopt;
    // A write during the read could have left bytes of both versions in the comparison.
    auto after = persist::identity_of_descriptor(file.fd);
    if (!after.ok() || *after != *before)
        return std::nullopt;
    return DraftFileRef{path, *before, to_hex(digest.finish())};
}

bool file_unchanged(const DraftFileRef& ref) {
    struct stat st {};
    // `lstat` does not follow a link, so a symbolic link now at the path counts as changed, as
    // does a missing file.
    if (::lstat(ref.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Stricter than the content: a file rewritten with the same bytes gets new times and counts as
    // changed here, though `read_referenced_file` would still accept it.
    return persist::identity_of(st) == ref.identity;
}

Result<void> read_referenced_file(const DraftFileRef& ref, size_t limit,
                                  const std::function<void(std::string_view)>& piece) {
    const auto size = static_cast<uint64_t>(ref.identity.size);
    // Checked from the record, before the file is opened.
    if (size > limit)
        return Error("draft file exceeds the text limit");
    int fd = ZTRY(persist::open_regular_file(ref.path));
    OpenFile file{fd};
    const persist::FileIdentity now = ZTRY(persist::identity_of_descriptor(file.fd));
    // Times and inode may differ after a copy back or a restore from backup; the bytes decide.
    if (now.size != ref.identity.size)
        return Error(std::string(kFileChanged));
    Sha256 digest;
    uint64_t read = 0;
    bool too_long = false;
    ZTRY(read_pieces(file.fd, [&](std::string_view bytes) {
        // Tested before the piece is passed on, so the callback gets at most `size` bytes, and
        // thus at most `limit`, even if the file grows.
        too_long = read + bytes.size() > size;
        if (too_long)
            return false;
        read += bytes.size();
        digest.update(bytes);
        // Pieces go out before the digest is known, so a caller must discard what it received when
        // the result is an error.
        piece(bytes);
        return true;
    }));
    if (too_long || read != size || to_hex(digest.finish()) != ref.sha256)
        return Error(std::string(kFileChanged));
    return ok();
}

}  // namespace zephrin::app_state

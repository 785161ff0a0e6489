/*
 * Keeps a JSON list of the program's own saves, newest first, so that a file found later can be
 * matched to the save that produced it. note_own_save puts a record in front and rewrites the
 * whole list, and find_own_save looks one up by path and identity; both hold the same lock while
 * they use the file. draft_age then places a draft's mark against the marks of a record.
 */
#include "document/own_saves.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "base/atomic_file.h"
#include "base/database_file.h"
#include "persist/json_read.h"
#include "persist/json_text.h"

namespace zephrin::document {
namespace {

namespace fs = std::filesystem;
namespace jr = persist::json_read;

constexpr size_t kRecordsPerFile = 4;
constexpr size_t kRecordsInAll = 64;
// A records file larger than this is not one this program wrote.
constexpr std::streamsize kRecordsLimit = 1 << 20;

// One read-modify-write of the records at a time, whichever document saves.
std::mutex& records_lock() {
    static std::mutex lock;
    return lock;
}

// A missing key or a value of the wrong type throws inside the try and makes the whole record
// none, so a half-filled one is never returned.
std::optional<OwnSave> own_save_from_json(const jr::Json& j) {
    if (!j.is_object())
        return std::nullopt;
    try {
        OwnSave save;
        save.path = j.at("path").get<std::string>();
        save.identity.device = j.at("device").get<uint64_t>();
        save.identity.inode = j.at("inode").get<uint64_t>();
        save.identity.size = j.at("size").get<int64_t>();
        save.identity.modified_seconds = j.at("modified").at(0).get<int64_t>();
        save.identity.modified_nanoseconds = j.at("modified").at(1).get<int64_t>();
        save.sha256 = j.at("sha256").get<std::string>();
        save.mark = j.at("mark").get<uint64_t>();
        for (const auto& m : j.at("earlier"))
            save.earlier.push_back(m.get<uint64_t>());
        return save;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json own_save_to_json(const OwnSave& save) {
    nlohmann::ordered_json j;
    j["path"] = save.path.string();
    j["device"] = save.identity.device;
    j["inode"] = save.identity.inode;
    j["size"] = save.identity.size;
    // Two numbers in braces become a JSON array, which the reader takes apart with at(0) and
    // at(1).
    j["modified"] = {save.identity.modified_seconds, save.identity.modified_nanoseconds};
    j["sha256"] = save.sha256;
    j["mark"] = save.mark;
    j["earlier"] = save.earlier;
    return j;
}

// The records as stored, newest first; an unreadable file reads as none (the next save writes
// it anew).
std::vector<OwnSave> read_own_saves(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    // One byte more than the limit is asked for, to tell a full file from an oversized one:
    // 1048576 bytes pass, 1048577 read as no records.
    std::string text(static_cast<size_t>(kRecordsLimit) + 1, '\0');
    in.read(text.data(), kRecordsLimit + 1);
    if (in.gcount() > kRecordsLimit)
        return {};
    text.resize(static_cast<size_t>(in.gcount()));
    auto tree = jr::parse(text);
    if (!tree || !tree->is_object() || !tree->contains("saves") || !(*tree)["saves"].is_array())
        return {};
    std::vector<OwnSave> out;
    // A record that does not parse is skipped alone; the others keep their order.
    for (const auto& j : (*tree)["saves"])
        if (auto save = own_save_from_json(j))
            out.push_back(std::move(*save));
    return out;
}

// Replaced whole through a synced temporary sibling, the folder synced after the rename.
Result<void> write_own_saves(const fs::path& folder, const std::vector<OwnSave>& saves) {
    // Made an array explicitly, as an empty list would otherwise be written as null, which the
    // reader does not accept.
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& save : saves)
        all.push_back(own_save_to_json(save));
    nlohmann::ordered_json root;
    root["saves"] = std::move(all);
    return write_file_atomic(folder / kOwnSavesFile, root.dump(), {Sync::FileAndFolder, 0600});
}

}  // namespace

// Marks are random, so they are compared for equality, never by size. With mark 7 and earlier
// marks 5 and 3, a draft marked 5 is older than the save, 7 is newer and 9 is unrelated.
DraftAge draft_age(const OwnSave& save, uint64_t mark) {
    if (mark == save.mark)
        return DraftAge::NewerThanSave;
    if (std::find(save.earlier.begin(), save.earlier.end(), mark) != save.earlier.end())
        return DraftAge::OlderThanSave;
    return DraftAge::Unrelated;
}

// These values survive a rename, so an identity taken from the temporary file still matches once
// it is in place.
bool same_file(const OwnSave& save, const persist::FileIdentity& identity) {
    return save.identity.device == identity.device && save.identity.inode == identity.inode &&
           save.identity.size == identity.size &&
           save.identity.modified_seconds == identity.modified_seconds &&
           save.identity.modified_nanoseconds == identity.modified_nanoseconds;
}

Result<void> note_own_save(const fs::path& folder, const OwnSave& save) {
    // The records are JSON text, which a path that is not UTF-8 cannot be.
    if (!persist::json_text::is_valid_utf8(save.path.native()))
        return Error("the file's path is not UTF-8");
    ZTRY(create_private_folders(folder));
    // Held from the read to the write: two saves that both read the old list would otherwise each
    // write it back without the other's record.
    std::lock_guard lock(records_lock());
    std::vector<OwnSave> saves{save};
    size_t same_path = 1;
    for (auto& old : read_own_saves(folder / kOwnSavesFile)) {
        if (saves.size() >= kRecordsInAll)
            break;
        // The count starts at 1 for the new record and rises only for the same path. Of four older
        // records of that path, three are kept (2, 3, 4) and the oldest, at 5, is dropped.
        if (old.path == save.path && ++same_path > kRecordsPerFile)
            continue;
        saves.push_back(std::move(old));
    }
    return write_own_saves(folder, saves);
}

std::optional<OwnSave> find_own_save(const fs::path& folder, const fs::path& path,
                                     const persist::FileIdentity& identity) {
    std::lock_guard lock(records_lock());
    // The first match is the most recent one. Paths are compared as written, with no links
    // resolved.
    for (auto& save : read_own_saves(folder / kOwnSavesFile))
        if (save.path == path && same_file(save, identity))
            return std::move(save);
    return std::nullopt;
}

// Hashed chunk by chunk, which needs no flat copy of the text; where the chunks divide does not
// change the digest. Returning true asks for the next chunk.
std::string text_digest(const components::Rope& text) {
    Sha256 digest;
    text.for_each_chunk(0, text.len(), [&](std::string_view chunk, size_t) {
        digest.update(chunk);
        return true;
    });
    return to_hex(digest.finish());
}

// Zero is drawn again, so it never comes out as a mark. Each thread has its own generator, so no
// lock is needed.
uint64_t draw_save_mark() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (;;)
        if (const uint64_t mark = random())
            return mark;
}

}  // namespace zephrin::document

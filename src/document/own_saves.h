#pragma once

// What this program itself put in place at a file: a record written, and synced, just before a
// save renames its temporary file over the document's file. The session writer stores a document's
// draft (its edited text and its text as saved) only after the file is in place, and a draft of a
// few megabytes takes a while to write: a kill in between leaves the draft holding the text as
// saved before, beside a file that holds the newer save. Without this record the next launch would
// take the user's own save for another program's change; with it, the restored document knows the
// file for its own.
//
// A document draws a mark, a random number, when it is made and again each time a save starts.
// Its draft is stored with the mark it had when the draft was taken (the session's `draft_mark`),
// and the record names the mark its save started under and the marks the document had before it,
// most recent first. A restored draft whose file is one of these saves is then
//   - newer than the save when it carries the save's own mark (it was taken while the save was
//     being written): its edits go on, over the file as their saved text;
//   - older when it carries an earlier mark: the file holds what the user saved after it, and
//     that is what the document shows;
//   - neither when the record does not name its mark (another document of the same file saved
//     it): for this document the file changed outside.
//
// The records live in one file, "own-saves.json", in the folder of the save ledger, newest first,
// at most 4 per file and 64 in all:
//   {"saves":[{"path":"/p/a.txt","device":D,"inode":I,"size":S,"modified":[s,ns],
//              "sha256":"<hex>","mark":M,"earlier":[M1,M2,…]},…]}
// The identity is the temporary file's: a rename keeps its device, inode, size and modification
// time (not its status-change time, which is left out). The digest is of the bytes written, so a
// file rewritten later with other bytes and the same times is not taken for the save.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/result.h"
#include "components/input/rope.h"
#include "persist/file_identity.h"

namespace zephrin::document {

inline constexpr const char* kOwnSavesFile = "own-saves.json";
// How many marks before its own a save names: a draft older than that many saves is left to the
// outside-change notice.
inline constexpr size_t kEarlierMarks = 16;

struct OwnSave {
    std::filesystem::path path;
    persist::FileIdentity identity;  // its status-change time is not kept
    std::string sha256;              // lower-case hexadecimal
    uint64_t mark{0};
    std::vector<uint64_t> earlier;  // most recent first
    friend bool operator==(const OwnSave&, const OwnSave&) = default;
};

// How a draft taken under `mark` stands to a save the file holds.
enum class DraftAge : uint8_t { Unrelated, NewerThanSave, OlderThanSave };
DraftAge draft_age(const OwnSave& save, uint64_t mark);

// Whether the file with `identity` is the one `save` put in place (the digest aside).
bool same_file(const OwnSave& save, const persist::FileIdentity& identity);

// Adds `save` to the records in `folder` (created with mode 0700 when missing) and syncs them,
// so that the record outlives a kill that follows. Saves of several documents may note at once.
// A path that is not UTF-8 is not noted (an error): its saves stay unknown to the next launch.
Result<void> note_own_save(const std::filesystem::path& folder, const OwnSave& save);

// The newest record in `folder` of a save of `path` that put in place the file with `identity`;
// none when there is none, or the records cannot be read.
std::optional<OwnSave> find_own_save(const std::filesystem::path& folder,
                                     const std::filesystem::path& path,
                                     const persist::FileIdentity& identity);

// A fresh mark, never 0.
uint64_t draw_save_mark();

// The digest of `text` as records keep it, in hexadecimal.
std::string text_digest(const components::Rope& text);

}  // namespace zephrin::document

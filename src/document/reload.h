#pragma once

// The background half of a document's refresh: the file read again, guarded against a file that
// changes or is replaced while it is read, and compared with the saved text and the editor's
// text, so the main thread only has to choose between replacing the text, keeping it, and
// showing the outside-change notice.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "components/input/reload.h"
#include "document/file_read.h"
#include "document/text_snapshot.h"

namespace zephrin::document {

// A restored draft taken under `mark` (own_saves.h): a file that differs from both of its texts is
// first looked up among this program's own saves in `folder`.
struct OwnSaveCheck {
    std::filesystem::path folder;
    uint64_t mark{0};
    // The editor still holds the draft's text as restored, nothing typed since.
    bool draft_untouched{true};
};

// What a restored draft does with a file that is its document's own save.
enum class OwnSaveStep : uint8_t {
    None,
    // The draft was taken while that save was written: its edits go on over the file, which
    // becomes its saved text.
    Rebase,
    // The draft is older than the save: the editor takes the file's text, as saved.
    TakeFile,
};

struct ReloadInput {
    std::filesystem::path path;
    TextSnapshot saved;
    std::optional<FileIdentity> saved_identity;
    TextSnapshot editor;
    // The user chose the file's version: edits are computed even over unsaved changes.
    bool force{false};
    // The identity the file had when it was last seen holding exactly `saved` (settled_identity):
    // a file that still has it holds `saved` and is not read again.
    std::optional<FileIdentity> saved_on_disk{};
    std::optional<OwnSaveCheck> own_saves{};
};

struct ReloadResult {
    TextSnapshot text;
    FileIdentity identity;
    // `identity` when it vouches for `text` (settled_identity).
    std::optional<FileIdentity> settled;
    // Turns the editor's text into `text`; absent when not needed or not allowed.
    std::optional<components::EditList> edits;
    bool modified{false};
    bool editor_matches_file{false};
    bool saved_matches_file{false};
    OwnSaveStep own_save{OwnSaveStep::None};
};

// "File changed while reading; retrying" when the file's status moved during the read, the name
// now leads to another file, or the text read is not the size the file said.
Result<ReloadResult> reload_document(const ReloadInput& input);

}  // namespace zephrin::document

#pragma once

// Saving a text to its file without ever leaving a half-written file and without overwriting a
// change another program made meanwhile. Blocking: for the background executor.
//
// A save writes a temporary sibling named ".tmp" and six random letters or digits, created
// exclusively (so a user's own "notes.txt.tmp" is never touched), gives it the file's mode, syncs
// it, notes what it is about to put in place (own_saves.h), renames it over the file and syncs
// the folder, so the rename itself survives a crash. It refuses (`FileChanged`, with the file's
// text) when the file no longer holds the text last read or saved, checked before writing and
// again after the sync. A new file (a save-as, or a file deleted outside while it was open) is
// moved into place without replacing anything, with the mode new files get everywhere: 0666 less
// the umask.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document/text_snapshot.h"

namespace zephrin::document {

// The payload of a refused save: what the file holds now. Its text is "File changed outside
// Zephrin".
struct FileChanged {
    TextSnapshot text;
};

enum class SaveMode { Replace, New };

// The marks a save is made under (own_saves.h), and where it notes that it put its text in place.
struct SaveMarks {
    std::filesystem::path folder;
    uint64_t mark{0};
    std::vector<uint64_t> earlier;  // most recent first
};

struct SaveJob {
    TextSnapshot text;      // what to write
    TextSnapshot expected;  // what the file must still hold (Replace)
    std::filesystem::path target;
    SaveMode mode{SaveMode::Replace};
    // Where the temporary file is noted while it exists (temp_ledger.h); none: not noted.
    std::optional<std::filesystem::path> ledger;
    // Noted, and synced, once the written text is about to replace the file (own_saves.h), so
    // that the next launch knows the file for the user's own save; none: not noted.
    std::optional<SaveMarks> marks{};
};

// The path written (for a new file: in the folder's canonical form), or why not.
Result<std::filesystem::path> save_text_atomically(const SaveJob& job);

// Writes every chunk of `text` through a 64 KiB buffer to `fd`.
Result<void> write_rope(const TextSnapshot& text, int fd);

// The two plain writes the window uses for content it holds as bytes: over an existing file
// (keeping its mode; a missing file is created as new), and to a name that must be new ("A file
// with that name already exists. Choose another name.").
Result<void> write_document(const std::filesystem::path& path, std::string_view text);
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// 0666 less the process's umask.
unsigned new_file_mode();

}  // namespace zephrin::document

#pragma once

// The ledger of temporary files in flight: a folder in the state directory holding one note per
// temporary file a save is writing beside its target. A save notes the temporary file's path
// before the file exists, adds the file's identity (device and inode) once it has created it and
// before it writes a byte, and drops the note once the file was renamed into place or deleted.
// A note still there at the next launch names what a killed process left behind: the sweep
// removes that file, and only while it is still the very file created (same device and inode, a
// regular file). A file no note names, or one whose identity the note never received (it was
// killed between creating it and noting it, so the file is empty), is never touched.
//
// A note is one small file, "<random>.note":
//
//   <path bytes> NUL <device> SP <inode> LF      (the part after NUL only once the file exists)
//
// The sweep runs once per launch, by the process that holds the instance lock, before any save.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace zephrin {

// The ledger's folder, for the code that saves (an application global; none: nothing is noted).
struct TempLedger {
    std::filesystem::path folder;
};

// One note, dropped with the object.
class TempNote {
public:
    TempNote() = default;
    TempNote(TempNote&& o) noexcept;
    TempNote& operator=(TempNote&& o) noexcept;
    TempNote(const TempNote&) = delete;
    TempNote& operator=(const TempNote&) = delete;
    ~TempNote();

    // Notes `temp` (not created yet) in `ledger`, creating the folder (mode 0700) when needed.
    static Result<TempNote> note(const std::filesystem::path& ledger,
                                 const std::filesystem::path& temp);
    // The temporary file now exists as the open `fd`: its identity goes into the note.
    Result<void> created(int fd);

private:
    std::filesystem::path note_;
    std::string path_bytes_;
};

// Removes the leftovers the ledger's notes name, then the notes. Returns how many files it
// removed. A missing ledger is an empty one.
size_t sweep_temp_ledger(const std::filesystem::path& ledger);

}  // namespace zephrin

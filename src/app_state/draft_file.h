#pragma once

// The saved side of a large draft kept by reference to the document's own file.
//
// A document that is still as it was read holds, as its saved text, exactly the bytes of its
// file. Storing those bytes again would cost a whole copy of the file for the first key typed into
// it, so a large draft names the file instead: its path, its identity (device, inode, size and the
// modification and status-change times) and the SHA-256 of its bytes. The identity is the cheap
// test the writer repeats before each save; the digest is what a restore trusts, as a file can be
// put back with the same size and times.
//
// The record is stored as compact JSON:
//   {"path":"…","device":D,"inode":I,"size":S,"modified":[s,ns],"changed":[s,ns],"sha256":"hex"}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "components/input/rope.h"
#include "persist/file_identity.h"

namespace zephrin::app_state {

struct DraftFileRef {
    std::filesystem::path path;
    persist::FileIdentity identity;
    std::string sha256;  // lower-case hexadecimal
    friend bool operator==(const DraftFileRef&, const DraftFileRef&) = default;

    std::string to_json() const;
    static Result<DraftFileRef> from_json(std::string_view text);
};

// A reference to `path` when the file holds exactly `saved` (read and compared once, off the main
// thread); none when it does not, or cannot be read, or changed while it was read.
std::optional<DraftFileRef> reference_saved_file(const std::filesystem::path& path,
                                                 const components::Rope& saved);

// Whether the file still has the identity it had when it was referenced.
bool file_unchanged(const DraftFileRef& ref);

// Reads the file, handing its bytes to `piece` in order (a character may be cut between two
// pieces); an error when the file is longer than `limit` or its bytes are no longer the ones
// referenced, which the caller learns only at the end: what it was handed is then to be dropped.
Result<void> read_referenced_file(const DraftFileRef& ref, size_t limit,
                                  const std::function<void(std::string_view)>& piece);

}  // namespace zephrin::app_state

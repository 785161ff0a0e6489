#pragma once

// Where the parts of a large draft text end, and which of them a save has to write.
//
// A text longer than the inline limit is stored as numbered parts of at least 64 KiB (the last may
// be shorter, even empty), concatenated in part order on reading. An edit of a large text changes
// a few of its rope's chunks and shares all the others with the text stored before; a part whose
// bytes all lie in shared chunks, in the same order, holds the same bytes, so it keeps its number
// and is not written again. Only the parts an edit touched are cut afresh, within the numbers they
// had: the part count before an unchanged part never changes, so typing into a 200 MB text
// rewrites one part, not every part after the caret. When the changed stretch cannot be cut into
// as many parts as it had (text deleted below the minimum, or grown past the maximum), it takes in
// its neighbours until it can; a stretch that reaches the end is cut as a fresh text is.
//
// A fresh text is cut by the plain rule: chunks are appended to a buffer, which is stored as a
// part whenever it holds 64 KiB or more; the buffer left after the last chunk is the last part,
// even when empty.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "components/input/rope.h"

namespace zephrin::app_state {

inline constexpr size_t kDraftPartMin = 65536;
// A part that grows past this by edits is cut again together with its neighbours.
inline constexpr size_t kDraftPartMax = 4 * kDraftPartMin;

struct DraftPart {
    size_t begin{0};
    size_t end{0};
    // Its bytes may differ from what is stored under its number (which is its index).
    bool write{true};
    friend bool operator==(const DraftPart&, const DraftPart&) = default;
};

// The parts of `text` cut by the plain rule.
std::vector<DraftPart> cut_fresh_parts(const components::Rope& text, size_t from = 0);

// The parts of `now`, given that `before` was stored in parts ending at `before_ends` (offsets
// into `before`; empty when `before` was not stored in parts). Part i is stored under number i.
std::vector<DraftPart> plan_draft_parts(const components::Rope& before,
                                        const std::vector<size_t>& before_ends,
                                        const components::Rope& now);

}  // namespace zephrin::app_state

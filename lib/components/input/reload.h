#pragma once

// Reloading an input's text from a new version with a minimal list of edits, so the caret, the
// selection and the visible lines stay where they were relative to the text around them.
// Computing the list is pure and may run on any thread; applying it (InputState::apply_edits)
// refuses a list computed against a text that has changed since.

#include <chrono>
#include <vector>

#include "components/input/rope.h"
#include "components/input/text_range.h"

namespace zephrin::components {

struct EditStep {
    ByteRange old_range;  // in the rope before this step
    Rope inserted;        // a slice of the new text
    Rope text_after;
};

struct EditList {
    Rope base;
    // From the last change in the text to the first, so each step's offsets hold in the rope the
    // steps before it produced.
    std::vector<EditStep> steps;
};

inline constexpr std::chrono::milliseconds kDiffDeadline{200};
inline constexpr size_t kCharDiffLimit = 65536;

// `append_only`: the new text extends the old one; no comparison is made.
EditList reload_diff_edits(const Rope& old_text, const Rope& new_text, bool append_only);

// How an offset moves across one step replacing s..e by `inserted` bytes.
size_t adjust_offset(size_t x, ByteRange replaced, size_t inserted, size_t text_len_before);

}  // namespace zephrin::components

#pragma once

// Unicode text segmentation over a rope: grapheme clusters (caret stops) and word segments (word
// movement), by the default rules of UAX #29. ICU reads the rope's chunks through a UText, so no
// text is copied out. Word segmentation runs without ICU's CJK dictionary: text written without
// spaces moves one ideograph at a time.

#include <cstddef>

#include "components/input/rope.h"

namespace zephrin::components {

// The nearest grapheme cluster boundary strictly after (`forward`) or before `offset` (a
// character boundary); the end (or 0) when there is none.
size_t grapheme_boundary(const Rope& rope, size_t offset, bool forward);
// An offset inside a cluster moves to the cluster's start (down) or end (up); boundaries, 0 and
// the end stay.
size_t snap_to_grapheme(const Rope& rope, size_t offset, bool up);
bool is_grapheme_boundary(const Rope& rope, size_t offset);

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Characters that are Alphabetic or have a numeric type in Unicode.
bool is_alphanumeric(char32_t c);

// The end of the first word segment of start..end that is not all white space, or `end`.
size_t first_word_end(const Rope& rope, size_t start, size_t end);
// The start of the last word segment of start..end that is not all white space, or `start`.
size_t last_word_start(const Rope& rope, size_t start, size_t end);

}  // namespace zephrin::components

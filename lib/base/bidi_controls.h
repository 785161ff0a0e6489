#pragma once

// The bidirectional controls: characters that draw nothing themselves but reorder the text
// around them (an override turns the rest of its paragraph right to left). Text from outside (a
// file, an agent, a repository) that holds one can read otherwise than it is, so every place that
// shows such text shows them instead of obeying them: names and messages as escapes, documents
// with each control drawn as its marked abbreviation.

#include <string_view>

namespace zephrin::bidi {

// The Arabic letter mark, the implicit marks, the embeddings and overrides, and the isolates.
bool is_control(char32_t c);
// Whether `text` (UTF-8) holds one.
bool has_control(std::string_view text);
// The control's abbreviation in the Unicode standard ("RLO" for U+202E), three capitals; empty
// for any other character.
std::string_view control_name(char32_t c);

}  // namespace zephrin::bidi

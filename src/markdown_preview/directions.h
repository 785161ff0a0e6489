#pragma once

// The choices a caret move or a layout question makes, named so that a call site reads which
// way it goes: `move_by_word(Direction::Forward, Selecting::Yes)`, not `move_by_word(true, true)`.

#include <cstdint>

namespace zephrin::markdown_preview {

enum class Direction : uint8_t { Backward, Forward };

// Whether a move carries the selection's head with the anchor kept, or collapses it.
enum class Selecting : uint8_t { No, Yes };

// The start or the end of a line, a row or the document.
enum class Edge : uint8_t { Start, End };

// Which side of a seam an offset keeps to where two places share it: at a wrap point, the end
// of the upper visual line (`Upstream`) or the start of the lower one (`Downstream`); beside
// hidden text, before it (`Upstream`) or after it (`Downstream`).
enum class Affinity : uint8_t { Downstream, Upstream };

}  // namespace zephrin::markdown_preview

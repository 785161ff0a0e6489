#pragma once

// The focused element's side of platform text input (input methods). Offsets are UTF-16 code
// units, as input methods count them; the element converts to its own byte offsets. Every call is
// one synchronous update on the main thread.

#include <optional>
#include <string>
#include <string_view>

#include "gui/core/geometry.h"

namespace gui {

struct Utf16Range {
    size_t start{};
    size_t end{};
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
    size_t length() const { return end - start; }
};

struct Utf16Selection {
    Utf16Range range;
    bool reversed{false};
    friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

class PlatformInputHandler {
public:
    virtual ~PlatformInputHandler() = default;

    // The text in `range`, with the range adjusted to character boundaries written back.
    virtual std::optional<std::string> text_for_range(Utf16Range& range) = 0;
    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    virtual void unmark_text() = 0;
    // Commits `text` over `range`; without a range, over the marked text or else the selection.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
    // Replaces like `replace_text_in_range` and marks the new text as being composed; the
    // selection within it is `new_selected_range` (relative to the new text), else its end.
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                                std::string_view text,
                                                std::optional<Utf16Range> new_selected_range) = 0;
    // Window coordinates of the range, for placing the input method's candidate window.
    virtual std::optional<Bounds<>> bounds_for_range(Utf16Range range) = 0;
    virtual std::optional<size_t> character_index_for_point(Point<> point) = 0;
};

}  // namespace gui

#pragma once

// One selection over the texts of many views (the messages of a conversation). Each member is
// known by a key; the ends of the selection are ranges in a member's plain text, so a double
// click's word is one end.
//
// How a list of views joins a group: the embedding view owns one `gui::Entity<TextSelection>`,
// keeps one `members` entry per text it shows (key -> source; the chat uses the list item index),
// calls `TextViewState::join_selection(selection, key)` on every member view's state, and wraps the
// list in `text_selection_area(selection, list, options)`. The area drives the selection with the
// pointer and copies it (`input::Copy`); every member view's inline text registers where its text
// lies each frame (`segments`) and paints its part of the selection. `selected_text()` gives the
// selected parts joined by blank lines; `clear()` ends the selection (after "Add to chat", say).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/text/placed_text.h"
#include "components/text/plain_text.h"
#include "components/text/source.h"
#include "gui/app/app.h"
#include "gui/core/geometry.h"
#include "gui/element/element.h"
#include "gui/element/list.h"
#include "gui/input/focus_handle.h"

namespace gui {
class Window;
}  // namespace gui

namespace zephrin::components::text {

struct SelectionPoint {
    size_t start{};
    size_t end{};
    uint64_t key{};
    friend bool operator==(const SelectionPoint&, const SelectionPoint&) = default;
};

// A piece of a member's text laid out this frame: where it lies on screen and which bytes of the
// member's plain text it shows.
struct SelectionSegment {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const PlacedText> placed;
    uint64_t key{};
    size_t start{};
    size_t end{};
};

struct SelectionMember {
    TextSource source;
    std::optional<std::shared_ptr<const PlainText>> plain_text;

    // The member's plain text: the one its view painted, else parsed once here.
    const std::string& text(const SyntaxTheme& syntax);
};

// The selection's start (key, offset) and end (key, offset).
struct SelectionBounds {
    uint64_t start_key{};
    size_t start{};
    uint64_t end_key{};
    size_t end{};
};

class TextSelection {
public:
    std::optional<SelectionPoint> anchor;
    std::optional<SelectionPoint> head;
    std::vector<SelectionSegment> segments;
    std::optional<gui::FocusHandle> focus_handle;
    std::map<uint64_t, SelectionMember> members;
    gui::Point<> pointer{};
    uint32_t click_count{1};
    bool dragging{};
    bool moved{};

    std::optional<SelectionBounds> bounds() const;
    bool is_empty() const;
    void clear();
    // The selected parts of the members in key order, each without trailing line feeds, joined
    // by a blank line; nothing when the selection is empty.
    std::optional<std::string> selected_text(const SyntaxTheme& syntax = {});
    // The place under a window position among this frame's segments: for a press the segment
    // that holds it, for a drag the nearest one.
    std::optional<SelectionPoint> point_at(gui::Point<> position, bool press) const;
    // The member's part of the selection (start, end in its plain text), if any.
    std::optional<std::pair<size_t, size_t>> member_range(uint64_t key, size_t member_len) const;
};

// The range a click of `click_count` selects around `index` of `text`: the caret, the word (or run
// of spaces or punctuation), the line, or (4 and more) all of it.
std::pair<size_t, size_t> click_range(const std::string& text, size_t index, uint32_t click_count);

struct SelectionAreaOptions {
    // Painted above the list at `overlay_bounds` (the chat's "Add to chat" button); presses on it
    // neither clear nor restart the selection.
    gui::AnyElement overlay;
    std::optional<gui::Bounds<>> overlay_bounds;
    // The list's scroll state: presses count only over its visible part, and a drag near its
    // edges scrolls it.
    std::optional<gui::ListState> list;
    float bottom_inset{0};
    // Text typed while the selection holds the keys, which read-only text cannot take: handed
    // on (the chat gives it to its composer), with whether it is an input method's marked text.
    // Without it typed text goes nowhere.
    std::function<void(std::string text, bool marked, gui::Window&, gui::App&)> on_typed;
};

// The pixels a drag at height `y` scrolls a press area from `top` to `bottom` by: negative up,
// positive down, at most 24 a frame, within 24 px of an edge.
float autoscroll_step(float y, float top, float bottom);

// The container around a list of member views: drives the selection with the pointer, copies it
// on `input::Copy` (key context "TextView") and scrolls the list while a drag nears its edges.
gui::AnyElement text_selection_area(const gui::Entity<TextSelection>& selection,
                                    gui::AnyElement content, SelectionAreaOptions options,
                                    gui::Window& window, gui::App& app);

}  // namespace zephrin::components::text

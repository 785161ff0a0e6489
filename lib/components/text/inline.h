#pragma once

// The element that lays out, paints and handles one block of inline text (a paragraph, a heading,
// a table cell or a code block's text). Over the styled text it draws the view's pills, the
// matches of the view's search and the selection; it registers its laid-out text with a shared
// selection, scrolls the active search match into view, shows the text and hand cursors and
// follows links when they are clicked. Offsets given to it (pills, matches, selection) are in the
// document's plain text; its `cell` says where its text lies there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/text/link_text.h"
#include "components/text/node.h"
#include "components/text/placed_text.h"
#include "gui/app/app.h"
#include "gui/element/text.h"

namespace zephrin::components::text {

class TextViewState;

// The rectangles of pills, in order, with touching neighbours on one line drawn `gap` apart
// around the point where they met.
void space_touching_rects(std::vector<std::pair<size_t, gui::Bounds<>>>& rects, float gap);

// The selected range of one block [block_start, block_end) of a member `key` of a selection
// running from (first_key, first_start) to (last_key, last_end), block-local; none when empty.
std::optional<ByteRange> group_block_selection(uint64_t first_key, size_t first_start,
                                               uint64_t last_key, size_t last_end, uint64_t key,
                                               size_t block_start, size_t block_end);

// The search matches (ascending ranges of the plain text) that fall in [block_start, block_end),
// block-local and clipped, found by bisection; `current` marks the one that is current.
struct BlockMatch {
    ByteRange range;
    bool current{};
};
std::vector<BlockMatch> block_matches(const std::vector<ByteRange>& matches, size_t block_start,
                                      size_t block_end, std::optional<ByteRange> current);

class InlineTextElement final : public gui::Element {
public:
    InlineTextElement(gui::ElementId id, CellRef cell, std::vector<LinkRange> links,
                      std::vector<HighlightRun> highlights);
    // Showing `text` in place of the cell's (a code block's text without its final line feed).
    InlineTextElement(gui::ElementId id, CellRef cell, std::string text,
                      std::vector<LinkRange> links, std::vector<HighlightRun> highlights);

    std::vector<gui::TextEffect> effects;
    std::vector<ByteRange> code_ranges;
    std::optional<std::string> code_font;
    std::function<void(const std::string&)> on_link;
    LinkMenu on_link_menu;
    std::optional<gui::Entity<TextViewState>> state;

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    const std::optional<gui::ElementId>& element_id() const override { return id_; }
    std::string debug_name() const override { return "inline text \"" + text_ + "\""; }

private:
    struct Pill {
        size_t start{};
        size_t end{};
        std::string label;
    };
    std::optional<ByteRange> selected_range(gui::App& app) const;
    void paint_lines(gui::Bounds<> bounds, gui::Window& window, gui::App& app);

    std::optional<gui::ElementId> id_;
    CellRef cell_;
    std::string text_;
    std::vector<HighlightRun> highlights_;
    std::vector<LinkRange> links_;
    ByteRange block_{};
    std::vector<Pill> pills_;
    std::vector<std::pair<size_t, gui::Bounds<>>> pill_rects_;
    std::vector<gui::AnyElement> pill_tooltips_;
    std::vector<gui::Bounds<>> pill_tooltip_bounds_;
    std::optional<gui::Text> inner_;
    std::shared_ptr<PlacedText> placed_;
    uint64_t hitbox_{};  // the window's hitbox id of this frame
};

}  // namespace zephrin::components::text

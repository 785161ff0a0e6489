#pragma once

// The rich text tree to elements: block spacing, heading sizes, the quote rule, list markers and
// task boxes, proportional table columns, code blocks with their copy button, rules, and inline
// text with its styles. Element ids follow the blocks ("p", ("h", level), "codeblock", "table"…)
// so state keyed by them survives frames.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/text/node.h"
#include "components/text/parse.h"
#include "components/text/source.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/dispatcher.h"

namespace gui {
struct TextEffect;
}

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::components::text {

class TextViewState;

struct BlockContext {
    uint64_t depth{};
    bool in_list_item{};
    bool is_last{true};
    friend bool operator==(const BlockContext&, const BlockContext&) = default;
};

// A stretch of the document's plain text fading in: from `started_at` over `duration` its glyphs
// go from transparent and `blur` pixels out of focus to `opacity` and sharp.
struct RevealHighlight {
    size_t start{};
    size_t end{};
    gui::TimePoint started_at{};
    gui::Duration duration{};
    float blur{0};
    float opacity{1};
    friend bool operator==(const RevealHighlight&, const RevealHighlight&) = default;
};

struct RenderContext {
    std::shared_ptr<const TextViewStyle> style = std::make_shared<const TextViewStyle>();
    // Called with a link's resolved target when a link is clicked.
    std::function<void(const std::string&)> on_link;
    // Called with a link's resolved target and the window position of a right press on it.
    std::function<void(const std::string&, gui::Point<>, gui::Window&, gui::App&)> on_link_menu;
    // Text fading in, in the document's plain-text offsets; none when nothing is.
    std::shared_ptr<const std::vector<RevealHighlight>> reveal;
    // The view's state: its pills, search matches and selection are painted over its text.
    std::optional<gui::Entity<TextViewState>> state;
    // Outside any selection group: the pointer selects in the view and copying copies it.
    bool selectable{false};
    // The view is one of many shown at once (the messages of a conversation): its blocks are
    // measured once per width and drawn only while in view.
    bool grouped{false};
};

// The reveal effects of one laid-out text `text` that starts at `start` in the plain text: each
// highlight cut to the text, made relative to it and to character boundaries, in ascending order
// without overlaps (a later highlight gives way to an earlier one).
std::vector<gui::TextEffect> reveal_effects(const std::vector<RevealHighlight>& reveal,
                                            size_t start, std::string_view text);

// The marker of item `index` (from 0) of a list at `depth`: "1. ", "A. ", "a. " for numbered
// lists by depth; "●", "○", "▪" for bullets.
std::string list_marker(bool ordered, uint64_t depth, size_t index);

// Per column: the most characters any of its cells holds, counting at most 120.
std::vector<size_t> table_column_weights(const Table& table);

// The style runs of a segment of inline text, layered.
std::vector<HighlightRun> inline_highlights(const InlineText& text, const TextViewStyle& style);

gui::AnyElement render_node(const Node& node, BlockContext block, const RenderContext& context,
                            gui::Window& window, gui::App& app);
gui::AnyElement render_inline_text(const InlineText& text, const RenderContext& context,
                                   gui::Window& window, gui::App& app);
// A parsed document, or "Failed to parse content" with the parser's message.
gui::AnyElement render_document(const ParseResult& document, const RenderContext& context,
                                gui::Window& window, gui::App& app);

}  // namespace zephrin::components::text

#include <algorithm>

#include "gui/platform/input_handler.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "markdown_preview/row_element.h"
#include "markdown_preview/view.h"
#include "markdown_preview/view_parts.h"

// The platform's text input (typing, input methods and their marked text) turned into the
// model's edits. Input methods count UTF-16 code units over the document's text.

namespace zephrin::markdown_preview {

namespace {

// A range of the platform's UTF-16 code units as document offsets, each end clamped to the text.
std::optional<Range> bytes_of(const MarkdownPreview& m, std::optional<gui::Utf16Range> range) {
    if (!range)
        return std::nullopt;
    components::Rope rope(m.text());
    return Range{rope.utf16_to_offset(range->start), rope.utf16_to_offset(range->end)};
}

// Input methods count UTF-16 code units over the document's text; the model's text is that text
// at the synced version.
class PreviewInputHandler final : public gui::PlatformInputHandler {
public:
    PreviewInputHandler(gui::WeakEntity<PreviewView> view, gui::App& app)
        : view_(std::move(view)), app_(app) {}

    std::optional<std::string> text_for_range(gui::Utf16Range& range) override {
        std::optional<std::string> out;
        with([&](PreviewView& v, auto&) {
            components::Rope rope(v.model().text());
            size_t a = rope.utf16_to_offset(range.start), b = rope.utf16_to_offset(range.end);
            range = {rope.offset_to_utf16(a), rope.offset_to_utf16(b)};
            out = rope.substr(a, b);
        });
        return out;
    }
    std::optional<gui::Utf16Selection> selected_text_range() override {
        std::optional<gui::Utf16Selection> out;
        with([&](PreviewView& v, auto&) {
            components::Rope rope(v.model().text());
            Range s = v.model().selection();
            out = gui::Utf16Selection{{rope.offset_to_utf16(s.start), rope.offset_to_utf16(s.end)},
                                      v.model().head() < v.model().anchor()};
        });
        return out;
    }
    std::optional<gui::Utf16Range> marked_text_range() override {
        std::optional<gui::Utf16Range> out;
        with([&](PreviewView& v, auto&) {
            if (auto m = v.model().marked_range()) {
                components::Rope rope(v.model().text());
                out = gui::Utf16Range{rope.offset_to_utf16(m->start), rope.offset_to_utf16(m->end)};
            }
        });
        return out;
    }
    void unmark_text() override {
        with([](PreviewView& v, auto& cx) {
            v.edit([](MarkdownPreview& m) { m.unmark_text(); }, cx);
        });
    }
    void replace_text_in_range(std::optional<gui::Utf16Range> range,
                               std::string_view text) override {
        with([&](PreviewView& v, auto& cx) {
            v.edit([&](MarkdownPreview& m) { m.commit_text(bytes_of(m, range), text); }, cx);
        });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                        std::optional<gui::Utf16Range> selected) override {
        with([&](PreviewView& v, auto& cx) {
            v.edit(
                [&](MarkdownPreview& m) {
                    const size_t start = m.set_marked_text(text, bytes_of(m, range));
                    if (!selected)
                        return;
                    // Counted in UTF-16 from where the composition starts, in the text as it
                    // reads now.
                    components::Rope rope(m.text());
                    const size_t u = rope.offset_to_utf16(start);
                    m.select_in_composition(rope.utf16_to_offset(u + selected->start),
                                            rope.utf16_to_offset(u + selected->end));
                },
                cx);
        });
    }
    // One line high, from the range's start to its end or the end of its row, whichever comes
    // first, so a candidate window opens where the composition begins.
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range range) override {
        std::optional<gui::Bounds<>> out;
        with([&](PreviewView& v, auto&) {
            const MarkdownPreview& m = v.model();
            if (!m.has_rows())
                return;
            components::Rope rope(m.text());
            const size_t a = rope.utf16_to_offset(std::min(range.start, range.end));
            const size_t b = rope.utf16_to_offset(std::max(range.start, range.end));
            const size_t r = m.row_of(a);
            const auto& paints = v.row_paints();
            auto it = paints.find(r);
            if (it == paints.end() || !it->second.layout.origin)
                return;
            const RowTextLayout& layout = it->second.layout;
            const MarkdownRow& row = m.row(r);
            // Measured in the text the row was drawn with, which its layout holds.
            const VisibleText& shown = it->second.visible;
            const gui::Point<> p1 =
                layout.position_for_offset(offset_to_visible(row, shown, a), Affinity::Downstream);
            const gui::Point<> p2 = layout.position_for_offset(
                offset_to_visible(row, shown, std::min(row.end, b)), Affinity::Downstream);
            out = gui::Bounds<>{{layout.origin->x + p1.x, layout.origin->y + p1.y},
                                {std::max(p1.x, p2.x) - p1.x, layout.line_height}};
        });
        return out;
    }
    std::optional<size_t> character_index_for_point(gui::Point<> point) override {
        std::optional<size_t> out;
        with([&](PreviewView& v, auto&) {
            if (auto o = v.offset_at(point)) {
                components::Rope rope(v.model().text());
                out = rope.offset_to_utf16(*o);
            }
        });
        return out;
    }

private:
    template <typename F>
    void with(F f) {
        (void)view_.update(app_, [&](PreviewView& v, gui::Context<PreviewView>& cx) { f(v, cx); });
    }
    gui::WeakEntity<PreviewView> view_;
    gui::App& app_;
};

}  // namespace

std::unique_ptr<gui::PlatformInputHandler> preview_input_handler(gui::WeakEntity<PreviewView> view,
                                                                 gui::App& app) {
    return std::make_unique<PreviewInputHandler>(std::move(view), app);
}

}  // namespace zephrin::markdown_preview

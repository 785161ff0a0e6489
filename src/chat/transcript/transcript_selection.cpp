// The transcript-wide text selection: its members (the text of every user message and agent
// text, keyed by entry index), the area that drives it with the pointer, select-all over the last
// 20 messages, and the "Add to chat" card that quotes the selection into the composer.

#include <algorithm>

#include "base/utf8.h"
#include "chat/transcript/transcript.h"
#include "components/button/button.h"
#include "components/text/text_view.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::chat {
namespace {

using gui::rems;
namespace text = components::text;

// Counts entries that have text, not entries overall: with 50 messages and a tool call after them,
// the reach is still entries 30 to 49.
constexpr size_t kSelectAllReach = 20;
// The card's size at the default text size: a 1.625 rem button in 0.25 rem of padding. Its width
// is the label's at 13 px plus the button's padding.
constexpr float kCardHeightRem = 2.125f;
// Nothing sizes the card with this number. It serves to keep the card inside the viewport and to
// report its bounds, so a longer label or wider padding needs a new value here. At a rem of 16 px
// it is 96 px.
constexpr float kCardWidthRem = 6.f;
// In pixels, not rems, so the gap stays the same when the text size changes.
constexpr float kCardGap = 6.f;

// An entry with no source, such as a tool call, gets no member in the selection. An empty message
// still yields a source; `has_text` is the test for that.
std::optional<text::TextSource> member_source(const TranscriptEntry& entry) {
    if (const auto* user = std::get_if<transcript_entry::User>(&entry))
        return text::TextSource::plain(user->text);
    if (const auto* agent = std::get_if<transcript_entry::Text>(&entry))
        return agent->source;
    return std::nullopt;
}

// `select_all` asks this so that empty messages neither use up its reach nor become an end of the
// selection.
bool has_text(const TranscriptEntry& entry) {
    if (const auto* user = std::get_if<transcript_entry::User>(&entry))
        return !user->text.empty();
    if (const auto* agent = std::get_if<transcript_entry::Text>(&entry))
        return !agent->source.text().empty();
    return false;
}

// The code point that ends just before `at`, if any.
std::optional<char32_t> code_point_before(std::string_view s, size_t at) {
    // An offset past the end counts as having nothing before it, like offset 0.
    if (at == 0 || at > s.size())
        return std::nullopt;
    size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return utf8::decode(s, start);
}

// The topmost line of the selection laid out in the last frame inside `viewport`.
std::optional<gui::Bounds<>> first_visible_line(const text::TextSelection& s,
                                                gui::Bounds<> viewport) {
    std::optional<text::SelectionBounds> b = s.bounds();
    if (!b)
        return std::nullopt;
    std::optional<gui::Bounds<>> first;
    for (const text::SelectionSegment& seg : s.segments) {
        if (seg.key < b->start_key || seg.key > b->end_key || !seg.placed)
            continue;
        // Cuts the selection down to this segment. Only the members at the two ends are cut by the
        // selection's own offsets; a member in between counts whole. If the selection starts at
        // 10, a segment 0 to 25 of the start member gives 10 to 25, and a segment 0 to 8 gives 10
        // to 8, which the check below drops.
        size_t from = std::max(seg.start, seg.key == b->start_key ? b->start : seg.start);
        size_t to = std::min(seg.end, seg.key == b->end_key ? b->end : seg.end);
        if (from >= to)
            continue;
        // The offsets are the member's, while the laid-out segment counts from its own start,
        // hence the subtraction.
        for (const gui::Bounds<>& r : seg.placed->range_rects(from - seg.start, to - seg.start)) {
            // A line that merely touches an edge of the viewport is not visible.
            if (r.bottom() <= viewport.top() || r.top() >= viewport.bottom())
                continue;
            // Compares positions, so the result doesn't depend on the order in which segments were
            // recorded.
            if (!first || r.top() < first->top())
                first = r;
        }
    }
    return first;
}

}  // namespace

// `start` and `end` are byte offsets of the composer range the quote is meant for. The result is
// the quote with its spacing, not the new composer text: for "word next" at 4 to 4 and "x" it is a
// space and then "x" in quotes, since a space already follows.
std::string quote_for_composer(std::string_view composer, size_t start, size_t end,
                               std::string_view selected) {
    std::optional<char32_t> before = code_point_before(composer, start);
    std::string out = !before || utf8::is_space(*before) ? "" : " ";
    out += '"';
    out += text::trim_white_space(selected);
    out += '"';
    size_t at = end;
    // The length is checked first so that nothing is decoded past the end. At the end of the
    // composer a space is added, which lets typing go on after the quote.
    if (end >= composer.size() || !utf8::is_space(utf8::decode(composer, at)))
        out += ' ';
    return out;
}

// Offsets in the selection refer to the text as laid out. When the shown message has escapes, its
// source must be used, or offsets after an escape would point at the wrong characters. `index`
// must be within the conversation; both callers check that.
std::optional<text::TextSource> Transcript::selection_source(size_t index) {
    const TranscriptEntry& entry = conversation_->entry(index);
    if (const auto* agent = std::get_if<transcript_entry::Text>(&entry)) {
        const ShownMessage& shown =
            shown_message_of(conversation_->entry_key(index), agent->source);
        if (shown.escaped)
            return shown.source;
    }
    return member_source(entry);
}

// Updates the member of a single entry and leaves the selection's ends alone. It fits an entry
// whose text changed in place; when entries move, `rebuild_selection_members` is needed. An index
// past the end removes the member.
void Transcript::sync_selection_member(size_t index, gui::App& app) {
    if (!conversation_)
        return;
    app.update(selection_, [&](text::TextSelection& s, auto&) {
        std::optional<text::TextSource> source =
            index < conversation_->size() ? selection_source(index) : std::nullopt;
        auto it = s.members.find(index);
        if (!source) {
            if (it != s.members.end())
                s.members.erase(it);
        } else if (it == s.members.end() || !(it->second.source == *source)) {
            // Reached only for a new or changed source. An equal one keeps its member as it is,
            // along with the second field that a replacement resets.
            s.members.insert_or_assign(index,
                                       text::SelectionMember{std::move(*source), std::nullopt});
        }
    });
}

void Transcript::rebuild_selection_members(gui::App& app) {
    // Entries moved: the keys of the selection's ends no longer name the same text.
    app.update(selection_, [&](text::TextSelection& s, gui::Context<text::TextSelection>& scx) {
        // Comes before the early return, so observers also hear of the selection ending when there
        // is no conversation.
        scx.notify();
        s.clear();
        s.members.clear();
        if (!conversation_)
            return;
        // Entries without a source are skipped, which leaves gaps in the keys; lookups by index
        // must allow for them.
        for (size_t i = 0; i < conversation_->size(); ++i)
            if (std::optional<text::TextSource> source = selection_source(i))
                s.members.emplace(i, text::SelectionMember{std::move(*source), std::nullopt});
    });
}

// The selection knows the view by entry index, which shifts when an earlier entry goes, and the
// search knows it by entry key. Swapping the two would link the view to the wrong text.
void Transcript::link_text_view(const gui::Entity<text::TextViewState>& state, size_t index,
                                uint64_t key, gui::App& app) const {
    app.update(state, [&](text::TextViewState& s, auto&) {
        s.join_selection(selection_, index);
        s.set_search(props_.search, key);
    });
}

// With no text in reach it returns before touching the selection, the focus or the following of
// the tail.
void Transcript::select_all(gui::Window& window, gui::Context<Transcript>& cx) {
    if (!conversation_ || conversation_->empty())
        return;
    std::vector<size_t> found;
    // Runs from the newest entry back, so `found` is in descending order: its front is the latest
    // entry and its back the earliest. The decrement inside the test keeps the unsigned index from
    // wrapping in the body.
    for (size_t i = conversation_->size(); i-- > 0 && found.size() < kSelectAllReach;)
        if (has_text(conversation_->entry(i)))
            found.push_back(i);
    if (found.empty())
        return;
    const size_t earliest = found.back();
    const size_t latest = found.front();
    std::optional<gui::FocusHandle> focus;
    cx.app().update(selection_,
                    [&](text::TextSelection& s, gui::Context<text::TextSelection>& scx) {
                        // Searches by bound because an entry may have no member at exactly this
                        // key. The checks below cover an empty map and a range with no member in
                        // it.
                        auto first = s.members.lower_bound(earliest);
                        auto last = s.members.upper_bound(latest);
                        if (first == s.members.end() || last == s.members.begin())
                            return;
                        --last;
                        if (first->first > last->first)
                            return;
                        // The end is measured in the text the member yields, not in the length of
                        // its source.
                        const size_t end = last->second.text(text::SyntaxTheme{}).size();
                        s.anchor = text::SelectionPoint{0, 0, first->first};
                        s.head = text::SelectionPoint{end, end, last->first};
                        // The "Add to chat" card stays hidden while this is set.
                        s.dragging = false;
                        focus = s.focus_handle;
                        scx.notify();
                    });
    // Empty if the update above returned early; the focus then stays where it was.
    if (focus)
        window.focus(*focus);
    *follow_tail_ = false;
    cx.notify();
}

// Clears the selection even when the text turns out empty, in which case the caller gets nothing
// to quote.
std::optional<std::string> Transcript::take_selected_text(gui::Context<Transcript>& cx) {
    std::optional<std::string> taken;
    cx.app().update(selection_,
                    [&](text::TextSelection& s, gui::Context<text::TextSelection>& scx) {
                        // Must be read before `clear`, which drops the ends it is read from.
                        taken = s.selected_text();
                        s.clear();
                        scx.notify();
                    });
    cx.notify();
    if (taken && taken->empty())
        return std::nullopt;
    return taken;
}

gui::AnyElement Transcript::render_selection_area(gui::AnyElement rows, gui::Window& window,
                                                  gui::Context<Transcript>& cx) {
    const text::TextSelection& s = selection_.read(cx.app());
    // New output must not scroll the text away from under a dragging pointer.
    if (s.dragging && s.moved)
        *follow_tail_ = false;

    text::SelectionAreaOptions options;
    options.list = list_;
    // Holds the transcript weakly, so the callback doesn't keep it alive.
    options.on_typed = [weak = cx.weak_entity()](std::string text, bool marked, gui::Window&,
                                                 gui::App& app) {
        (void)weak.update(app, [&](Transcript&, gui::Context<Transcript>& tcx) {
            tcx.emit(TypedText{std::move(text), marked});
        });
    };
    // These bounds and the segments' lines come from an earlier layout; without them no card is
    // shown.
    std::optional<gui::Bounds<>> viewport = list_.viewport_bounds();
    std::optional<gui::Bounds<>> line =
        viewport && !s.is_empty() && !s.dragging ? first_visible_line(s, *viewport) : std::nullopt;
    if (line) {
        const float rem = window.rem_size();
        const gui::Size<> card{kCardWidthRem * rem, kCardHeightRem * rem};
        // Prefers the place above the line and falls back to below it. With a 16 px rem, the
        // viewport's top at 0 and a line from 20 to 40, the top would be 20 - 6 - 34 = -20, so the
        // card goes to 46.
        float top = line->top() - kCardGap - card.height;
        if (top < viewport->top())
            top = line->bottom() + kCardGap;
        // The inner maximum keeps the upper limit from falling under the lower one in a viewport
        // shorter than the card, which `std::clamp` doesn't allow. The card then sits at the
        // viewport's top.
        top = std::clamp(top, viewport->top(),
                         std::max(viewport->top(), viewport->bottom() - card.height));
        float left = std::clamp(line->left(), viewport->left(),
                                std::max(viewport->left(), viewport->right() - card.width));
        gui::Bounds<> at{{left, top}, card};
        // In the same coordinates as the viewport and the line; the card element below is placed
        // relative to the viewport's corner instead.
        options.overlay_bounds = at;
        gui::WeakEntity<Transcript> weak = cx.weak_entity();
        components::button::ButtonCustomColors colors;
        colors.background = gui::transparent_black();
        colors.foreground = gui::rgb(role::bright_text);
        colors.hover_background = gui::rgba(role::hover_fill);
        colors.pressed_background = colors.hover_background;
        auto button =
            ui::ghost_button_colored("add-selection-to-chat", colors)
                .style([](gui::Div d) {
                    return std::move(d)
                        .rounded(gui::abs_rems(0.5f))
                        .p_x(rems(0.5f))
                        .h(rems(1.625f));
                })
                .child(gui::div().text_size(gui::abs_rems(0.8125f)).child(gui::text("Add to chat")))
                .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& app) {
                    (void)weak.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                        // Taking the text also clears the selection, so the card goes away with
                        // the next render.
                        if (std::optional<std::string> taken = t.take_selected_text(tcx))
                            tcx.emit(AddToChat{std::move(*taken)});
                    });
                })
                .render(window, cx.app());
        options.overlay =
            gui::div()
                .id("add-to-chat-card")
                .absolute()
                .left(gui::px(left - viewport->left()))
                .top(gui::px(top - viewport->top()))
                .p(rems(0.25f))
                .rounded(gui::abs_rems(0.75f))
                .shadow({{role::card_shadow, {0, 10}, 15, -3}, {role::card_shadow, {0, 4}, 6, -4}})
                .child(ui::glass_layer(0.625f, ui::GlassLook{0.62f, 0.045f, 0.07f}))
                .child(std::move(button));
    }
    return text::text_selection_area(selection_, std::move(rows), std::move(options), window,
                                     cx.app());
}

}  // namespace zephrin::chat

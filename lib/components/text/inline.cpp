/*
 * Draws one block of rich text with its pills, search matches, selection and links.
 * `request_layout` turns highlights and pills into text runs, `prepaint` fixes where the text lies
 * and builds what depends on that, and `paint` draws and installs the mouse handling; each stage
 * reads members the one before it filled, so they must run in that order. Pills, matches and group
 * selections count bytes in a plain text that may span several blocks, and `block_` converts them
 * to offsets in this one. Hovered and pressed links live in the window's element state, since they
 * must outlast a frame.
 */
#include "components/text/inline.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "components/text/bevel.h"
#include "components/text/highlights.h"
#include "components/text/link_text.h"
#include "components/text/links.h"
#include "components/text/selection.h"
#include "components/text/text_view.h"
#include "components/theme/roles.h"
#include "components/theme/theme.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/div.h"
#include "gui/platform/cursor_style.h"
#include "gui/scene/scene.h"
#include "gui/text/text_system.h"
#include "gui/window/window.h"

namespace zephrin::components::text {
namespace {

// Only fields that are set are copied, so an unset one leaves the text's inherited style alone.
gui::TextStyleRefinement refinement_of(const HighlightStyle& h) {
    gui::TextStyleRefinement r;
    if (h.color)
        r.color = *h.color;
    if (h.font_weight)
        r.font_weight = static_cast<gui::FontWeight>(*h.font_weight);
    if (h.font_style)
        r.font_style =
            *h.font_style == FontStyle::Italic ? gui::FontStyle::Italic : gui::FontStyle::Normal;
    if (h.background_color)
        r.background_color = *h.background_color;
    if (h.underline)
        r.underline =
            gui::UnderlineStyle{h.underline->thickness, h.underline->color, h.underline->wavy};
    if (h.strikethrough)
        r.strikethrough =
            gui::StrikethroughStyle{h.strikethrough->thickness, h.strikethrough->color};
    return r;
}

// The link whose bytes hold the character under `position`, if the position is over the text.
const LinkRange* link_under(const std::vector<LinkRange>& links, const PlacedText& placed,
                            gui::Point<> position) {
    // The bounds are tested first because `index_at` gives an index for points beside the text
    // too, as `selected_range` relies on. The 2 stands where that method passes the click count.
    // The result points into `links`, so it is valid only as long as that vector.
    if (links.empty() || !placed.bounds().contains(position))
        return nullptr;
    return link_at(links, placed.index_at(position, 2));
}

// The link under the pointer as last seen, so that a move onto or off a link redraws the cursor.
struct HoveredLink {
    // Shared, so that the mouse handlers of successive frames compare against and update one
    // value.
    std::shared_ptr<std::optional<size_t>> index = std::make_shared<std::optional<size_t>>();
};

}  // namespace

// Moves neighbours on the same line apart around the middle of the space between them, and
// overlapping ones too. With a gap of 2, rects 0..50 and 50..90 meet at 50 and become 0..49 and
// 51..90. Rects must come in reading order, as only adjacent entries are compared; a width never
// goes below zero.
void space_touching_rects(std::vector<std::pair<size_t, gui::Bounds<>>>& rects, float gap) {
    for (size_t i = 0; i + 1 < rects.size(); ++i) {
        gui::Bounds<>& a = rects[i].second;
        gui::Bounds<>& b = rects[i + 1].second;
        if (a.top() != b.top())
            continue;
        float between = b.left() - a.right();
        if (between >= gap)
            continue;
        float mid = (a.right() + b.left()) / 2;
        // The right edge is read before the origin moves, because it is derived from origin and
        // width; only the left edge of `b` may change.
        float right_b = b.right();
        a.size.width = std::max(0.f, mid - gap / 2 - a.left());
        b.origin.x = mid + gap / 2;
        b.size.width = std::max(0.f, right_b - b.origin.x);
    }
}

// Keys order the blocks, and offsets matter only in the first and last key; blocks between are
// selected whole. With a selection from key 1, offset 8, to key 3, a block of key 1 at 5..15 gives
// 3..10, and any non-empty block of key 2 gives its full length. A block the selection does not
// reach gives none.
std::optional<ByteRange> group_block_selection(uint64_t first_key, size_t first_start,
                                               uint64_t last_key, size_t last_end, uint64_t key,
                                               size_t block_start, size_t block_end) {
    if (key < first_key || key > last_key)
        return std::nullopt;
    size_t start = key == first_key ? std::max(first_start, block_start) : block_start;
    size_t end = key == last_key ? std::min(last_end, block_end) : block_end;
    if (start >= end)
        return std::nullopt;
    return ByteRange{start - block_start, end - block_start};
}

// `matches` must be sorted with ascending ends, or the binary search for the first match ending
// after `block_start` fails. For a block at 5..12, matches 2..6, 8..14 and 20..22 give 0..1 and
// 3..7, and the third ends the loop. `current` is compared with the uncut match, so a match that
// spans two blocks is marked in both.
std::vector<BlockMatch> block_matches(const std::vector<ByteRange>& matches, size_t block_start,
                                      size_t block_end, std::optional<ByteRange> current) {
    std::vector<BlockMatch> out;
    auto it = std::upper_bound(matches.begin(), matches.end(), block_start,
                               [](size_t at, const ByteRange& m) { return at < m.end; });
    for (; it != matches.end() && it->start < block_end; ++it) {
        size_t a = std::max(it->start, block_start), b = std::min(it->end, block_end);
        if (a >= b)
            continue;
        out.push_back({{a - block_start, b - block_start}, current && *current == *it});
    }
    return out;
}

// `text_` is read from `cell_`, not from the parameter, which has been moved from by then. This
// needs `cell_` to be declared before `text_` in the class, as members are initialised in
// declaration order.
InlineTextElement::InlineTextElement(gui::ElementId id, CellRef cell, std::vector<LinkRange> links,
                                     std::vector<HighlightRun> highlights)
    : id_(std::move(id)),
      cell_(std::move(cell)),
      text_(cell_->text()),
      highlights_(std::move(highlights)),
      links_(std::move(links)) {}

// Here the text shown may differ from the cell's own, which is why `request_layout` limits the
// block's range to its length.
InlineTextElement::InlineTextElement(gui::ElementId id, CellRef cell, std::string text,
                                     std::vector<LinkRange> links,
                                     std::vector<HighlightRun> highlights)
    : id_(std::move(id)),
      cell_(std::move(cell)),
      text_(std::move(text)),
      highlights_(std::move(highlights)),
      links_(std::move(links)) {}

gui::LayoutId InlineTextElement::request_layout(gui::Window& window, gui::App& app) {
    // For example, a cell range of 10..30 with 12 bytes shown becomes 10..22, and anything past 22
    // is then treated as outside this block.
    block_ = cell_->range();
    // The block's place in the plain text covers no more than the text shown.
    block_.end = std::min(block_.end, block_.start + text_.size());
    pills_.clear();
    std::vector<HighlightRun> runs = highlights_;
    if (state) {
        const TextViewState& s = state->read(app);
        for (const TextPill& pill : *s.pills()) {
            // A pill that crosses the block's edges is not shown at all.
            if (pill.start < block_.start || pill.end > block_.end || pill.start >= pill.end)
                continue;
            pills_.push_back({pill.start - block_.start, pill.end - block_.start, pill.label});
        }
        if (!pills_.empty()) {
            // The pill runs are appended last so that their text colour is laid over the colours
            // already there. They overlap the existing runs, so the list has to be flattened
            // again; without pills `highlights_` is used as it came and must already be free of
            // overlaps.
            for (const Pill& p : pills_) {
                HighlightStyle style;
                style.color = role::accent_light_text;
                runs.push_back({{p.start, p.end}, style});
            }
            runs = layer_highlights(runs);
        }
    }
    std::string mono = code_font.value_or(theme::Theme::global(app).mono_font_family);
    std::vector<gui::Highlight> highlights;
    highlights.reserve(runs.size());
    for (const HighlightRun& run : runs) {
        // A run is judged by its first byte alone, for the code font and for the fade. Runs
        // therefore have to be split at the edges of code ranges and effects for a change to fall
        // exactly there.
        gui::Highlight h{run.range.start, run.range.end, refinement_of(run.style)};
        for (const ByteRange& c : code_ranges)
            if (c.start <= run.range.start && run.range.start < c.end)
                h.style.font_family = mono;
        // Backgrounds fade in with the text they lie under.
        if (h.style.background_color) {
            // The first effect that covers the run's start decides; with none the background is
            // fully shown. The clamp keeps an effect's value outside 0..1 from reaching the
            // colour.
            float opacity = 1;
            for (const gui::TextEffect& e : effects)
                if (e.start <= run.range.start && run.range.start < e.end) {
                    opacity = std::clamp(e.opacity, 0.f, 1.f);
                    break;
                }
            h.style.background_color = h.style.background_color->opacity(opacity);
        }
        highlights.push_back(std::move(h));
    }
    // Text's builders return the same object: move it on once, never back onto itself.
    gui::Text plain = gui::styled_text(text_, std::move(highlights));
    if (effects.empty())
        inner_.emplace(std::move(plain));
    else
        inner_.emplace(std::move(std::move(plain).effects(effects)));
    return inner_->request_layout(window, app);
}

void InlineTextElement::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    ZCHECK(inner_.has_value(), "inline text prepainted before its layout");
    inner_->prepaint(bounds, window, app);
    // A new object each time, not an update in place: selection segments and mouse handlers share
    // the placement of the frame they were made in.
    placed_ = std::make_shared<PlacedText>(inner_->layout(), bounds, window.text_system());
    float lh = inner_->layout()->line_height();

    pill_rects_.clear();
    // A pill that wraps has one rect per piece, each tagged with the pill's index so that its
    // label can be found again. The gap is a tenth of the line height, so 2 px for a line of 20.
    for (size_t i = 0; i < pills_.size(); ++i)
        for (const gui::Bounds<>& r : placed_->range_rects(pills_[i].start, pills_[i].end))
            pill_rects_.push_back({i, r});
    space_touching_rects(pill_rects_, 0.1f * lh);

    if (state) {
        const TextViewState& s = state->read(app);
        if (s.search_current && s.search) {
            const TextSearch& search = s.search->read(app);
            // Only the block that holds the match's first byte brings it into view, so a match
            // spanning two blocks scrolls once.
            if (search.active && search.active->item == s.search_key &&
                search.active->start >= block_.start && search.active->start < block_.end) {
                // The offset and the list are copied out before the update, because
                // `search.active` is empty after it. Resetting it makes the scroll happen once;
                // otherwise each frame would pull the list back to the match and the user could
                // not scroll away.
                size_t local = search.active->start - block_.start;
                std::optional<gui::ListState> list = search.list;
                app.update(*s.search, [](TextSearch& t, auto&) { t.active.reset(); });
                gui::Bounds<> rect = placed_->caret_rect(local);
                std::optional<gui::Bounds<>> viewport =
                    list ? list->viewport_bounds() : std::nullopt;
                if (viewport) {
                    // The smallest step that shows the match: a top at 80 in a view starting at
                    // 100 gives -20, a bottom at 430 in a view ending at 400 gives 30, and a match
                    // already in view gives 0.
                    float step = 0;
                    if (rect.top() < viewport->top())
                        step = rect.top() - viewport->top();
                    else if (rect.bottom() > viewport->bottom())
                        step = rect.bottom() - viewport->bottom();
                    if (step != 0) {
                        list->scroll_by(step);
                        // A refresh would be part of this frame: the scroll shows in the next.
                        window.request_animation_frame();
                    }
                }
            }
        }
        // In a group each block adds its own segment, with its key and its place in the plain
        // text. The segment owns a copy of the text and a share of the placement, so it does not
        // depend on this element staying alive.
        if (s.selection_group) {
            SelectionSegment segment{std::make_shared<const std::string>(text_), placed_,
                                     s.selection_group->key, block_.start, block_.end};
            app.update(s.selection_group->selection, [&](TextSelection& sel, auto&) {
                sel.segments.push_back(std::move(segment));
            });
        }
    }

    hitbox_ = window.insert_hitbox(bounds);

    pill_tooltips_.clear();
    pill_tooltip_bounds_.clear();
    // Each rect gets an empty box of its size that carries the pill's tooltip. The rects are known
    // only once the text is placed, so the boxes are laid out here as roots of their own. The id
    // counts rects, not pills, because a wrapped pill has several boxes and they need distinct
    // ids.
    for (size_t i = 0; i < pill_rects_.size(); ++i) {
        const auto& [pill, rect] = pill_rects_[i];
        std::string label = pills_[pill].label;
        gui::AnyElement tip = gui::div()
                                  .id(gui::ElementId("pill-tooltip", static_cast<uint64_t>(i)))
                                  .w(gui::px(rect.size.width))
                                  .h(gui::px(rect.size.height))
                                  .tooltip(tooltip::text_tooltip(std::move(label)));
        window.in_element_scope(window.element_scope(), false, [&] {
            gui::LayoutId root = tip.request_layout(window, app);
            window.layout_engine().compute_layout(root,
                                                  {gui::AvailableSpace::definite(rect.size.width),
                                                   gui::AvailableSpace::definite(rect.size.height)},
                                                  window.rem_size());
            tip.prepaint(rect, window, app);
        });
        pill_tooltips_.push_back(std::move(tip));
        pill_tooltip_bounds_.push_back(rect);
    }
}

// Gives the selection in offsets of this block, or none when it is empty here. It needs the
// placement made by `prepaint`. A group's selection is held as keys and offsets and only has to be
// cut to the block; a single view's is held as two points, which are turned into text positions
// anew each time.
std::optional<ByteRange> InlineTextElement::selected_range(gui::App& app) const {
    if (!state)
        return std::nullopt;
    const TextViewState& s = state->read(app);
    if (s.selection_group) {
        const TextSelection& sel = s.selection_group->selection.read(app);
        if (!sel.anchor || !sel.head)
            return std::nullopt;
        std::optional<SelectionBounds> b = sel.bounds();
        return group_block_selection(b->start_key, b->start, b->end_key, b->end,
                                     s.selection_group->key, block_.start, block_.end);
    }
    if (!s.has_selection() || text_.empty())
        return std::nullopt;
    if (s.click_count >= 4)
        return ByteRange{0, text_.size()};
    // Each end is the range its click selects in this block, or a caret where it lies off the text.
    auto at = [&](gui::Point<> p) {
        // Points are stored relative to the view's origin, so the selection keeps to its text when
        // the view moves; adding the origin gives window coordinates.
        gui::Point<> window_point{p.x + s.origin.x, p.y + s.origin.y};
        size_t index = placed_->index_at(window_point, s.click_count);
        if (placed_->over_text(window_point))
            return click_range(text_, index, s.click_count);
        return std::pair<size_t, size_t>{index, index};
    };
    auto [a0, a1] = at(*s.anchor);
    auto [h0, h1] = at(*s.head);
    // The head may lie before the anchor, so the outer edges of both ranges are taken. A double
    // click on a word at 10..15 dragged back to one at 2..6 selects 2..15, both words whole.
    size_t start = std::min(a0, h0), end = std::max(a1, h1);
    if (start >= end)
        return std::nullopt;
    return ByteRange{start, end};
}

// Draws from back to front, so each layer covers the ones before it and the glyphs stay on top. It
// also works out the selection and hands it to the cell.
void InlineTextElement::paint_lines(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    gui::TextLayout& layout = *inner_->layout();
    const auto& lines = layout.lines_for_width(bounds.size.width + 0.5f);
    float lh = layout.line_height();
    // In a box 300 wide, a line of 100 starts 100 from the left when centred and 200 when
    // right-aligned. Each line has its own width, so this is worked out line by line.
    auto line_origin = [&](size_t i) {
        float x = bounds.origin.x;
        switch (layout.style().align) {
            case gui::TextAlign::Left:
                break;
            case gui::TextAlign::Center:
                x += (bounds.size.width - lines[i].width) / 2;
                break;
            case gui::TextAlign::Right:
                x += bounds.size.width - lines[i].width;
                break;
        }
        return gui::Point<>{x, bounds.origin.y + lh * static_cast<float>(i)};
    };
    float opacity = window.element_opacity();
    // Rows outside the view are neither shaped nor drawn.
    auto [first, last] = gui::visible_rows(window, bounds.origin.y, lh, lines.size());

    // 1. The runs' own backgrounds.
    for (size_t i = first; i < last; ++i) {
        const gui::TextLine& line = lines[i];
        if (line.shown.empty())
            continue;
        auto shaped = window.text_system().shape_line(line.shown, layout.font_size(), line.runs);
        gui::Point<> origin = line_origin(i);
        // Run lengths are bytes within the line, so `pos` has to advance before a run without a
        // background is skipped, or later backgrounds would shift left.
        size_t pos = 0;
        for (const gui::TextRun& run : line.runs) {
            size_t a = pos, b = pos + run.len;
            pos = b;
            if (!run.background_color)
                continue;
            float xa = shaped->x_for_index(a), xb = shaped->x_for_index(b);
            gui::Quad q;
            // In right-to-left text the end of a run can lie left of its start, hence the minimum
            // and the absolute width.
            q.bounds = {{origin.x + std::min(xa, xb), origin.y}, {std::abs(xb - xa), lh}};
            q.background = run.background_color->opacity(opacity);
            window.scene().paint_quad(q);
        }
    }

    // 2. Pills, 3. search matches, 4. the selection.
    for (const auto& [pill, rect] : pill_rects_)
        pill_bevel(0.3f * lh, rect, role::accent_subtle_fill, window);
    const auto& theme = theme::Theme::global(app);
    auto fill = [&](const std::vector<gui::Bounds<>>& rects, gui::Hsla color) {
        for (const gui::Bounds<>& r : rects) {
            gui::Quad q;
            q.bounds = r;
            q.background = color.opacity(opacity);
            window.scene().paint_quad(q);
        }
    };
    if (state) {
        const TextViewState& s = state->read(app);
        if (s.search_current && s.search) {
            const TextSearch& search = s.search->read(app);
            auto entry = search.cache.entries.find(s.search_key);
            if (entry != search.cache.entries.end() && entry->second.matches) {
                std::optional<ByteRange> current;
                // The index is checked against the list before use, and the match counts as
                // current only if it belongs to the item shown here; offsets of another item could
                // coincide by chance.
                if (search.current && *search.current < search.matches.size()) {
                    const TextMatch& m = search.matches[*search.current];
                    if (m.item == s.search_key)
                        current = ByteRange{m.start, m.end};
                }
                for (const BlockMatch& m :
                     block_matches(*entry->second.matches, block_.start, block_.end, current)) {
                    // The current match is drawn lighter than the rest: a lightness of 0.5 becomes
                    // 0.8, and 0.7 would pass 1 and is held there.
                    gui::Hsla color = theme.selection_background;
                    if (m.current)
                        color.l = std::min(1.f, color.l * 1.6f);
                    fill(placed_->range_rects(m.range.start, m.range.end), color);
                }
            }
        }
    }
    std::optional<ByteRange> selection = selected_range(app);
    // Stored even when there is none, so that the cell does not keep the selection of an earlier
    // frame.
    cell_->set_selection(selection);
    if (selection)
        fill(placed_->range_rects(selection->start, selection->end), theme.selection_background);

    // 5. The glyphs, with their effects, over everything.
    std::vector<gui::TextEffect> no_effects;
    gui::TextLineEffects line_effects{effects, nullptr, app.now()};
    for (size_t i = first; i < last; ++i) {
        // Works on a copy, since the layout's own lines must keep their backgrounds for the next
        // paint. They were drawn in step 1; left on here, they would cover the pills, matches and
        // selection.
        gui::TextLine line = lines[i];
        for (gui::TextRun& run : line.runs)
            run.background_color.reset();
        gui::paint_text_line(window, line, line_origin(i), lh, layout.font_size(),
                             effects.empty() ? nullptr : &line_effects);
    }
}

void InlineTextElement::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    paint_lines(bounds, window, app);
    for (size_t i = 0; i < pill_tooltips_.size(); ++i)
        pill_tooltips_[i].paint(pill_tooltip_bounds_[i], window, app);

    bool text_cursor = false, selection_shown = false;
    if (state) {
        const TextViewState& s = state->read(app);
        // Text in a selection group shows the text cursor throughout; elsewhere it takes a
        // selectable view or an existing selection. `selection_shown` also decides below whether a
        // press may follow a link.
        if (s.selection_group) {
            text_cursor = true;
            selection_shown = !s.selection_group->selection.read(app).is_empty();
        } else {
            selection_shown = s.has_selection();
            text_cursor = selection_shown || s.selectable;
        }
    }
    // A link is tested first, so its hand wins over the text cursor.
    if (window.is_hovered(hitbox_)) {
        if (link_under(links_, *placed_, window.mouse_position()))
            window.set_cursor_style(gui::CursorStyle::PointingHand, hitbox_);
        else if (text_cursor)
            window.set_cursor_style(gui::CursorStyle::IBeam, hitbox_);
    }
    if (links_.empty())
        return;

    // A press and its release can reach handlers of different frames, so both values are shared
    // through the element state instead of being kept in the closure.
    auto hovered = window.element_state<HoveredLink>().index;
    auto pressed = window.element_state<PressedLink>().target;
    // The handler runs after this call and holds its own links and placement. `under` returns
    // pointers into the captured `links`, which is why the subtraction from `links.data()` gives
    // the link's index.
    window.on_mouse_event([links = links_, placed = placed_, hitbox = hitbox_, hovered, pressed,
                           selection_shown, on_link = on_link, on_menu = on_link_menu](
                              const gui::PlatformInput& in, gui::DispatchPhase phase,
                              gui::Window& w, gui::App& a) {
        if (phase != gui::DispatchPhase::Bubble)
            return;
        auto under = [&](gui::Point<> p) -> const LinkRange* {
            return w.is_hovered(hitbox) ? link_under(links, *placed, p) : nullptr;
        };
        if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
            const LinkRange* link = under(move->position);
            std::optional<size_t> index;
            if (link)
                index = static_cast<size_t>(link - links.data());
            // Redraw when the pointer goes onto or off a link, so the cursor follows it.
            if (index != *hovered) {
                *hovered = index;
                w.refresh();
            }
        } else if (const auto* down = std::get_if<gui::MouseDownEvent>(&in)) {
            const LinkRange* link = under(down->position);
            if (down->button == gui::MouseButton::Left) {
                *pressed = link && !selection_shown ? std::optional(link->target) : std::nullopt;
            } else if (down->button == gui::MouseButton::Right && link && on_menu) {
                // Default handling and propagation are stopped only once a menu is opened for a
                // link; a right click elsewhere in the text goes on to other handlers.
                on_menu(link->target, down->position, w, a);
                w.prevent_default();
                w.stop_propagation();
            }
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in)) {
            if (up->button != gui::MouseButton::Left)
                return;
            // Any left release clears the press, even one off the link, so an old press cannot
            // pair with a later release.
            std::optional<std::string> was = std::exchange(*pressed, std::nullopt);
            // A link is followed by a click on it while no text is selected; a drag that ends on
            // it is a selection.
            if (selection_shown || !was)
                return;
            // Targets are compared, not positions in the list, so the click still counts if the
            // text was laid out anew between press and release.
            const LinkRange* link = under(up->position);
            if (!link || link->target != *was)
                return;
            if (on_link)
                on_link(link->target);
            else
                open_link(link->target, a);
        }
    });
}

}  // namespace zephrin::components::text

/*
 * Runs find and replace over the text of one input, and draws the panel for it. It holds a
 * snapshot of the text, a matcher and a window of matches. A change of query, text or case leads
 * to start_search, which scans in the background and posts the result back; the generation number
 * and a shared cancel flag decide whether that result still counts. Stepping moves within the
 * window and searches again at its edges. Replacements go through the input, guarded by its
 * version number.
 */
#include "components/input/search_panel.h"

#include "components/actions.h"
#include "components/glass.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_colors.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components {

using Cx = gui::Context<SearchPanel>;

// The panel makes its own two fields but holds the searched input weakly, so later code must cope
// with its being gone. Typing in replace_input starts no search, as only query_input is subscribed
// to.
SearchPanel::SearchPanel(gui::Window& window, gui::WeakEntity<InputState> input_, Cx& cx)
    : query_input(cx.app().new_entity<InputState>(
          [&](gui::Context<InputState>& c) { return InputState(window, c); })),
      replace_input(cx.app().new_entity<InputState>(
          [&](gui::Context<InputState>& c) { return InputState(window, c); })),
      input(std::move(input_)) {
    subscriptions_.push_back(cx.template subscribe<InputEvent>(
        query_input, [](SearchPanel& p, const auto&, const InputEvent& e, Cx& c) {
            if (e.as<InputEvent::Change>())
                p.update_query(c);
        }));
}

// Raises the flag before letting go of it: a running task has its own reference, so dropping this
// one alone would not stop it. Searches and replace_all share the one slot.
void SearchPanel::cancel_task() {
    if (task_cancel_)
        task_cancel_->store(true);
    task_cancel_.reset();
}

// Works in three steps: a delay, a background scan over copies, and a posted step that alone
// touches the panel. A further call within the delay raises the earlier flag, so quick typing
// costs one scan. Only stepping passes `select`, which scrolls to the match found.
void SearchPanel::start_search(MatchWindow window, bool select, Cx& cx) {
    uint64_t gen = ++generation;
    error.reset();
    // Copying a rope only shares its tree, whose nodes never change, so the scan can read it while
    // the panel takes new text.
    Rope snapshot = search.text;
    auto matcher = search.matcher;
    // Callers take window offsets from these matches, so they must read them before the call, as
    // passing `window` by value ensures.
    search.set_matches({}, 0);
    cancel_task();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    task_cancel_ = cancel;
    gui::App& app = cx.app();
    gui::Dispatcher& d = app.dispatcher();
    auto weak = cx.weak_entity();
    d.post_after(kSearchDelay, [=, &app, &d] {
        if (cancel->load())
            return;
        d.post_background([=, &app, &d] {
            // Shared because the captures of the lambda below are const: through the pointer the
            // matches can still be moved out.
            auto found =
                std::make_shared<FoundMatches>(rope_find_all(snapshot, matcher, window, *cancel));
            d.post([=, &app] {
                (void)weak.update(app, [&](SearchPanel& p, Cx& c) {
                    if (!p.open || p.generation != gen)
                        return;
                    p.search.set_matches(std::move(found->matches), 0);
                    p.search.first_index = found->first_index;
                    p.search.truncated = found->truncated;
                    // Going backwards, the nearest match is the last one found: with matches at
                    // 100, 300 and 450 before offset 500, index 2 becomes current.
                    if (std::holds_alternative<MatchWindow::Before>(window.kind)) {
                        if (p.search.matches->empty())
                            p.search.current.reset();
                        else
                            p.search.current = p.search.matches->size() - 1;
                    }
                    if (select && p.search.current)
                        p.reveal((*p.search.matches)[*p.search.current].start, app);
                    cancel->store(true);
                    c.notify();
                    if (auto in = p.input.upgrade())
                        app.update(*in,
                                   [](InputState&, gui::Context<InputState>& ic) { ic.notify(); });
                });
            });
        });
    });
    cx.notify();
}

// Collapsed text around `at` is expanded before scrolling, so that the position is visible when
// scrolled to.
void SearchPanel::reveal(size_t at, gui::App& app) {
    if (auto in = input.upgrade()) {
        app.update(*in, [&](InputState& s, gui::Context<InputState>& ic) {
            s.expand_collapsed_at(at, ic);
            s.scroll_to(at, ScrollDirection::Any, ic);
            ic.notify();
        });
    }
}

// The matcher is rebuilt first, since start_search takes whichever one `search` holds. The anchor
// serves one search; left set, it would pull later ones back to an old position.
void SearchPanel::update_query(Cx& cx) {
    std::string query = cx.app().read(query_input).text_string();
    literal_search_matcher(search, query, case_insensitive);
    size_t at = search.anchor.value_or(0);
    search.anchor.reset();
    start_search({MatchWindow::Around{at}}, false, cx);
}

// The text is kept even while the panel is closed. An anchor may lie past the end of the new text:
// 40 in a text of 25 bytes becomes 25.
void SearchPanel::set_text(const Rope& text, Cx& cx) {
    search.text = text;
    if (!open)
        return;
    size_t at = std::min(search.anchor.value_or(0), text.len());
    search.anchor.reset();
    start_search({MatchWindow::Around{at}}, false, cx);
}

// Searches at once with the matcher of the last query. A result arriving while `open` is false
// would be dropped.
void SearchPanel::open_panel(const Rope& text, gui::Window& window, Cx& cx) {
    search.text = text;
    open = true;
    cx.app().update(query_input,
                    [&](InputState& q, gui::Context<InputState>& qc) { q.focus(window, qc); });
    size_t at = std::min(search.anchor.value_or(0), text.len());
    search.anchor.reset();
    start_search({MatchWindow::Around{at}}, false, cx);
}

// Wraps at the end of the whole text, not of the window. From the window's last match, a truncated
// window leads to a search further on, and one that began after earlier matches to a search from
// byte 0. Otherwise the window holds all matches and the index returns to 0.
void SearchPanel::select_next(Cx& cx) {
    size_t n = search.matches->size();
    if (n == 0) {
        search.current.reset();
        cx.notify();
        return;
    }
    if (search.current && *search.current == n - 1) {
        if (search.truncated) {
            // The second value continues the numbering: after a window with first_index 1000 and
            // 500 matches, the next begins at index 1500.
            start_search({MatchWindow::From{search.matches->back().end, search.first_index + n}},
                         true, cx);
            return;
        }
        if (search.first_index != 0) {
            start_search({MatchWindow::From{0, 0}}, true, cx);
            return;
        }
    }
    size_t next = (!search.current || *search.current + 1 >= n) ? 0 : *search.current + 1;
    search.current = next;
    ByteRange m = (*search.matches)[next];
    if (auto in = input.upgrade()) {
        cx.app().update(*in, [&](InputState& s, gui::Context<InputState>& ic) {
            s.expand_collapsed_at(m.start, ic);
            s.scroll_to(m.end, ScrollDirection::Any, ic);
            ic.notify();
        });
    }
    cx.notify();
}

// From the window's first match, earlier ones (first_index not 0) are found by searching up to
// where this match starts. If there are none but the window is truncated, a search up to the end
// of the text wraps round. Both make the last match found current.
void SearchPanel::select_previous(Cx& cx) {
    if (search.current && *search.current == 0) {
        if (search.first_index != 0) {
            start_search({MatchWindow::Before{search.matches->front().start}}, true, cx);
            return;
        }
        if (search.truncated) {
            start_search({MatchWindow::Before{search.text.len()}}, true, cx);
            return;
        }
    }
    size_t n = search.matches->size();
    if (n == 0) {
        search.current.reset();
        cx.notify();
        return;
    }
    // With 5 matches, current 3 gives 2, while 0 or none wraps to 4. The min brings an index past
    // the end, such as 9, to 4.
    size_t prev =
        (!search.current || *search.current == 0) ? n - 1 : std::min(*search.current, n) - 1;
    search.current = prev;
    reveal((*search.matches)[prev].start, cx.app());
    cx.notify();
}

// The query, matcher and text stay for the next open_panel. Raising the generation also discards a
// result that is already posted, which the cancel flag cannot call back.
void SearchPanel::close(gui::Window& window, Cx& cx) {
    open = false;
    ++generation;
    cancel_task();
    search.set_matches({}, 0);
    if (auto in = input.upgrade())
        cx.app().update(*in,
                        [&](InputState& s, gui::Context<InputState>& ic) { s.focus(window, ic); });
    cx.notify();
}

// Case handling is part of the matcher, so the new setting counts only once update_query has
// rebuilt it.
void SearchPanel::toggle_case(Cx& cx) {
    case_insensitive = !case_insensitive;
    update_query(cx);
    cx.notify();
}

// render draws replace_input only in replace mode, so on leaving the mode the focus must go back
// to the field that remains.
void SearchPanel::toggle_replace_mode(gui::Window& window, Cx& cx) {
    replace_mode = !replace_mode;
    auto& target = replace_mode ? replace_input : query_input;
    cx.app().update(target,
                    [&](InputState& s, gui::Context<InputState>& ic) { s.focus(window, ic); });
    cx.notify();
}

void SearchPanel::replace_current(Cx& cx) {
    std::string r = cx.app().read(replace_input).text_string();
    if (!search.current || *search.current >= search.matches->size())
        return;
    ByteRange m = (*search.matches)[*search.current];
    // Places the next search around the end of the inserted text: a match at 10 replaced by 5
    // bytes gives 15.
    search.anchor = m.start + r.size();
    auto in = input.upgrade();
    if (!in)
        return;
    uint64_t version = cx.app().read(*in).version();
    gui::App& app = cx.app();
    app.defer([weak = input, version, m, r](gui::App& a) {
        (void)weak.update(a, [&](InputState& s, gui::Context<InputState>& ic) {
            // `m` holds byte offsets into the text of that version. After another edit they could
            // cover other bytes, so nothing is replaced.
            if (s.version() != version)
                return;
            s.replace_text_in_range(s.range_to_utf16(m), r, ic);
            s.scroll_to(s.head(), ScrollDirection::Any, ic);
        });
    });
}

// Returns nothing if cancelled or if the result would exceed `limit` bytes. Text between matches
// is spliced in and shares the source's storage. `copied` is where the source is handled up to;
// matches must come in order without overlap, or m.start - copied would wrap round.
std::optional<Rope> build_replaced_text(const Rope& text, const LiteralMatcher& matcher,
                                        std::string_view replacement,
                                        const std::atomic<bool>& cancel, size_t limit) {
    Rope out;
    size_t copied = 0, size = 0;
    bool failed = false;
    bool finished = scan_literal(text, 0, text.len(), matcher, cancel, [&](ByteRange m) {
        if (cancel.load()) {
            failed = true;
            return false;
        }
        // Counted before appending, so `out` stays within the limit. Replacing "." by "--" in
        // "a.b.c" gives 3, then 6; the tail's 1 makes the 7 bytes of "a--b--c".
        size += (m.start - copied) + replacement.size();
        if (size > limit) {
            failed = true;
            return false;
        }
        out.splice(out.len(), out.len(), text.slice(copied, m.start));
        out.insert(out.len(), replacement);
        copied = m.end;
        return true;
    });
    // The tail after the last match counts towards the limit too. A scan cut short yields no text,
    // as later matches would be left unreplaced.
    if (failed || !finished || cancel.load() || size + (text.len() - copied) > limit)
        return std::nullopt;
    out.splice(out.len(), out.len(), text.slice(copied, text.len()));
    return out;
}

// Builds the whole new text in the background, then gives it to the input in one call. The
// generation is noted but not raised, so a later search or close makes the result void.
void SearchPanel::replace_all(Cx& cx) {
    if (!search.matcher)
        return;
    auto in = input.upgrade();
    if (!in || cx.app().read(*in).disabled())
        return;  // a read-only input is never rewritten
    std::string r = cx.app().read(replace_input).text_string();
    Rope snapshot = search.text;
    auto matcher = search.matcher;
    uint64_t version = cx.app().read(*in).version();
    uint64_t gen = generation;
    cancel_task();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    task_cancel_ = cancel;
    gui::App& app = cx.app();
    gui::Dispatcher& d = app.dispatcher();
    auto weak = cx.weak_entity();
    d.post_background([=, &app, &d] {
        auto built = std::make_shared<std::optional<Rope>>(
            build_replaced_text(snapshot, *matcher, r, *cancel));
        d.post([=, &app] {
            (void)weak.update(app, [&](SearchPanel& p, Cx& c) {
                if (p.generation != gen || !p.open)
                    return;
                cancel->store(true);
                if (!*built) {
                    p.error = kReplacementTooLarge;
                    c.notify();
                    return;
                }
                // Outside the panel's update: the new text flows back into the panel.
                app.defer([input = p.input, version, built](gui::App& a) {
                    (void)input.update(a, [&](InputState& s, gui::Context<InputState>& ic) {
                        // The result was built from the older text, so storing it now would wipe
                        // out the edits made since.
                        if (s.version() != version)
                            return;
                        s.replace_all_text(**built, ic);
                        s.scroll_to(0, ScrollDirection::Any, ic);
                    });
                });
            });
        });
    });
}

// Positions count from the start of the text, not of the window: first_index 100, current 4 and 50
// matches give "105 / 150", with "+" if truncated. Without a current match the first number is 0.
std::string SearchPanel::counter_text() const {
    if (error)
        return *error;
    size_t n = search.matches->size();
    if (n == 0)
        return "0 / 0";
    size_t at =
        search.current && *search.current < n ? search.first_index + *search.current + 1 : 0;
    return std::to_string(at) + " / " + std::to_string(search.first_index + n) +
           (search.truncated ? "+" : "");
}

namespace {

gui::Div icon_button(std::string id, const char* icon, bool selected, const InputColors& colors) {
    auto d = gui::div()
                 .id(gui::ElementId(std::move(id)))
                 .size(gui::px(28))
                 .flex_none()
                 .items_center()
                 .justify_center()
                 .rounded(gui::abs_px(6))
                 .cursor_pointer()
                 .child(gui::svg().path(icon).size(gui::px(14)).color(colors.foreground));
    if (selected)
        d = std::move(d).bg(colors.selection);
    return d;
}

}  // namespace

gui::AnyElement SearchPanel::render(gui::Window& window, Cx& cx) {
    (void)window;
    if (!open)
        return gui::div();
    InputColors colors = input_colors(cx.app());
    auto weak = cx.weak_entity();
    // Makes a click handler from a function on the panel. It holds the panel weakly, so it does
    // not keep it alive.
    auto with = [weak](auto f) {
        return [weak, f](const auto&, gui::Window& w, gui::App& app) {
            (void)weak.update(app, [&](SearchPanel& p, Cx& c) { f(p, w, c); });
        };
    };
    auto field = [](const gui::Entity<InputState>& e) {
        return gui::div()
            .flex_grow()
            .flex_basis(gui::length(gui::px(120)))
            .min_w(gui::px(0))
            .child(Input(e).size(InputSize::small()));
    };
    // The first button is lit when case matters, the reverse of case_insensitive, to agree with
    // its tooltip rather than its id.
    auto first_row =
        gui::div()
            .w_full()
            .flex_row()
            .items_center()
            .gap(gui::px(4))
            .child(field(query_input))
            .child(
                icon_button("case-insensitive", "icons/font-line.svg", !case_insensitive, colors)
                    .tooltip(tooltip::text_tooltip("Match case"))
                    .on_click(with([](SearchPanel& p, gui::Window&, Cx& c) { p.toggle_case(c); })))
            .child(icon_button("replace-mode", "icons/checkbox-fill.svg", replace_mode, colors)
                       .tooltip(tooltip::text_tooltip("Toggle replace"))
                       .on_click(with([](SearchPanel& p, gui::Window& w, Cx& c) {
                           p.toggle_replace_mode(w, c);
                       })))
            .child(icon_button("prev", "icons/up-fill.svg", false, colors)
                       .on_click(
                           with([](SearchPanel& p, gui::Window&, Cx& c) { p.select_previous(c); })))
            .child(
                icon_button("next", "icons/down-fill.svg", false, colors)
                    .on_click(with([](SearchPanel& p, gui::Window&, Cx& c) { p.select_next(c); })))
            .child(gui::div()
                       .id("search-counter")
                       .flex_none()
                       .pl(gui::px(4))
                       .pr(gui::px(4))
                       .text_size(gui::abs_px(12))
                       .line_height(gui::px(17.5f))
                       .text_color(colors.muted_foreground)
                       .whitespace_nowrap()
                       .truncate()
                       .child(gui::text(counter_text())))
            .child(
                icon_button("close", "icons/close-line.svg", false, colors)
                    .on_click(with([](SearchPanel& p, gui::Window& w, Cx& c) { p.close(w, c); })));
    // Static because surface_theme may refer to it for the rest of this call; as both choices are
    // lvalues, no theme is copied.
    static const theme::Theme no_theme;
    const theme::Theme* installed = cx.app().try_global<theme::Theme>();
    const theme::Theme& surface_theme = installed ? *installed : no_theme;
    auto root = gui::div()
                    .id("search-panel")
                    .key_context("SearchPanel")
                    .track_focus(cx.app().read(query_input).focus_handle())
                    .flex_col()
                    .items_center()
                    .w_full()
                    .min_w(gui::px(0))
                    .text_size(gui::abs_px(12))
                    .pt(gui::px(4))
                    .pr(gui::px(4))
                    .pb(gui::px(4))
                    .pl(gui::px(6))
                    .relative()
                    .rounded(gui::abs_px(8))
                    .shadow({gui::BoxShadow{role::card_shadow, {0, 10}, 15, -3},
                             gui::BoxShadow{role::card_shadow, {0, 4}, 6, -4}})
                    .gap_y(gui::px(3.5f))
                    .child(popover_surface(8, surface_theme))
                    .child(std::move(first_row));
    if (replace_mode) {
        root = std::move(root).child(
            gui::div()
                .w_full()
                .flex_row()
                .items_center()
                .gap(gui::px(7))
                .child(field(replace_input))
                .child(gui::div()
                           .id("replace-one")
                           .cursor_pointer()
                           .whitespace_nowrap()
                           .truncate()
                           .child(gui::text("Replace"))
                           .on_click(with(
                               [](SearchPanel& p, gui::Window&, Cx& c) { p.replace_current(c); })))
                .child(gui::div()
                           .id("replace-all")
                           .cursor_pointer()
                           .whitespace_nowrap()
                           .truncate()
                           .child(gui::text("Replace All"))
                           .on_click(with(
                               [](SearchPanel& p, gui::Window&, Cx& c) { p.replace_all(c); }))));
    }
    root =
        std::move(root)
            .capture_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& prop,
                                     gui::Window&, gui::App& app) {
                const auto& k = e.keystroke;
                // Caught in the capture phase and consumed, so that the press does not go on to
                // the Enter action below, which steps forward. With control, alt or platform also
                // held it passes through.
                if (k.key == "enter" && k.modifiers.shift && !k.modifiers.control &&
                    !k.modifiers.alt && !k.modifiers.platform) {
                    prop.consume();
                    (void)weak.update(app, [](SearchPanel& p, Cx& c) { p.select_previous(c); });
                }
            })
            .on_action<input::Enter>([weak](const input::Enter&, gui::Window&, gui::App& app) {
                (void)weak.update(app, [](SearchPanel& p, Cx& c) { p.select_next(c); });
            })
            .on_action<ui::SelectUp>([weak](const ui::SelectUp&, gui::Window&, gui::App& app) {
                (void)weak.update(app, [](SearchPanel& p, Cx& c) { p.select_previous(c); });
            })
            .on_action<input::IndentInline>(
                [weak](const input::IndentInline&, gui::Window& w, gui::App& app) {
                    (void)weak.update(app, [&](SearchPanel& p, Cx&) {
                        // Moves the focus to the searched text and leaves the panel open, unlike
                        // Escape, which closes it.
                        if (auto in = p.input.upgrade())
                            app.update(*in, [&](InputState& s, gui::Context<InputState>& ic) {
                                s.focus(w, ic);
                            });
                    });
                })
            .on_action<input::Escape>([weak](const input::Escape&, gui::Window& w, gui::App& app) {
                (void)weak.update(app, [&](SearchPanel& p, Cx& c) { p.close(w, c); });
            });
    return root;
}

}  // namespace zephrin::components

/*
 * Wraps an InputState in an interactive field: each layout pass copies the element's settings into
 * the state, builds the frame around the state's view and attaches the action and pointer
 * handlers. The handlers hold the state entity rather than the element and reach it through
 * app.update, so what must last between events, such as a running drag or a chosen height, lives
 * in the state. request_layout has to run before prepaint and paint, since it fills the root and
 * the resize limits they use. Paint adds window-wide mouse listeners for drags that leave the
 * field. The state's own render supplies the text element and the context menu inside that frame.
 */
#include "components/input/input.h"

#include <algorithm>

#include "components/actions.h"
#include "components/input/actions.h"
#include "components/input/blink_cursor.h"
#include "components/input/context_menu.h"
#include "components/input/input_colors.h"
#include "components/input/input_element.h"
#include "components/input/search_panel.h"
#include "components/input/text_boundaries.h"
#include "components/scroll/scrollbar.h"
#include "components/theme/roles.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components {

namespace {

using State = InputState;
using Cx = gui::Context<InputState>;

// The longest selection that input::Search takes as its query.
constexpr size_t kMaxQueryBytes = 16384;

// Sizes in pixels. The height is used by single-line inputs alone, as a multi-line one fills its
// parent or takes the height set with the resize handle.
struct Metrics {
    float pad_y, pad_x, height, text_size, gap;
};

// A custom size changes the font and nothing else: padding and height stay those of Small. Rems
// are turned into pixels first, so a value of 1 at 16 pixels per rem gives 0.875 * 16 = 14.
Metrics metrics_of(InputSize size, float rem) {
    switch (size.kind) {
        case InputSizeKind::Pixels:
            return {2, 8, 21, 0.875f * size.value, 6};
        case InputSizeKind::Rems:
            return {2, 8, 21, 0.875f * size.value * rem, 6};
        case InputSizeKind::Small:
            return {2, 8, 21, 12.25f, 4};
        case InputSizeKind::Medium:
            break;
    }
    return {8, 12, 28, 12.25f, 6};
}

// An app without a platform reads as an empty clipboard, so callers have a single case to check.
std::optional<gui::ClipboardItem> read_clipboard(gui::App& app) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (!g || !g->platform)
        return std::nullopt;
    return g->platform->read_from_clipboard();
}

// Without a platform the text is dropped silently.
void write_clipboard(gui::App& app, std::string text) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (g && g->platform)
        g->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
}

// Shared by the delete actions. A selection wins over `to`, which then goes unused; otherwise the
// span between caret and `to` goes, in either direction. With the caret at 5 and `to` at 2 that is
// 2..5. When `to` equals the caret there is nothing to delete and no edit is made.
void delete_to(State& s, size_t to, Cx& cx) {
    ByteRange r = s.selected_range();
    if (r.empty())
        r = ByteRange{s.head(), to}.normalized();
    if (r.empty())
        return;
    s.replace_bytes(r, {}, cx);
}

// The input's scroll offset as its scrollbar sees it, over the content size of the last frame.
class InputScrollSource final : public scroll::ScrollbarHandle {
public:
    // The content size is fixed here while the offset is asked of the scroll handle on each call,
    // so request_layout builds a new source in each pass.
    InputScrollSource(InputScroll scroll, gui::Size<> content)
        : scroll_(std::move(scroll)), content_(content) {}
    gui::Point<> offset() const override { return scroll_.offset(); }
    void set_offset(gui::Point<> offset) override { scroll_.set_offset(offset); }
    gui::Size<> content_size() const override { return content_; }

private:
    InputScroll scroll_;
    gui::Size<> content_;
};

// Adds a handler for action A that runs f on the state inside app.update. The action type must be
// named by the caller; F is deduced. The ActionPropagation is handed through so that f can pass
// the action on to the enclosing elements.
template <typename A, typename F>
gui::Div on(gui::Div d, gui::Entity<InputState> state, F f) {
    return std::move(d).on_action<A>(
        [state, f](const A& a, gui::ActionPropagation& p, gui::Window& w, gui::App& app) mutable {
            app.update(state, [&](InputState& s, Cx& cx) { f(s, a, p, w, cx); });
        });
}

// Here `s` serves only to choose which handlers exist; each handler gets the state afresh when its
// action arrives. A change of the disabled flag or of the mode therefore reaches the set of
// handlers with the next layout.
gui::Div bind_actions(gui::Div d, const gui::Entity<InputState>& st, const State& s) {
    using namespace input;
    bool enabled = !s.disabled();
    bool multi = s.is_multi_line();
    // Adapter for handlers that need nothing but the state and its context. It takes the action as
    // a generic parameter, so it fits every action type, and it never calls propagate.
    auto plain = [](auto f) {
        return
            [f](State& s, const auto&, gui::ActionPropagation&, gui::Window&, Cx& cx) { f(s, cx); };
    };
    // A disabled input gets no editing handlers at all. Moving, selecting, copying and searching
    // are bound further down and stay available.
    if (enabled) {
        // The caret is clamped to a character boundary before the step back by one grapheme, and
        // the result is then adjusted for atomic ranges. With a selection all this has no effect,
        // because delete_to removes the selection instead.
        d = on<Backspace>(std::move(d), st, plain([](State& s, Cx& cx) {
                              size_t at = grapheme_boundary(
                                  s.text(), s.text().clamp_to_char_boundary(s.head(), true), false);
                              delete_to(s, s.snap_offset_out_of_atomic(at, s.head()), cx);
                          }));
        // The mirror of Backspace: the step goes forward, and the clamp leaves out the flag that
        // Backspace passes.
        d = on<Delete>(std::move(d), st, plain([](State& s, Cx& cx) {
                           size_t at = grapheme_boundary(
                               s.text(), s.text().clamp_to_char_boundary(s.head()), true);
                           delete_to(s, s.snap_offset_out_of_atomic(at, s.head()), cx);
                       }));
        d = on<DeleteToBeginningOfLine>(
            std::move(d), st, plain([](State& s, Cx& cx) {
                size_t start = s.start_of_line();
                // The test for start > 0 keeps the unsigned offset from wrapping at the beginning
                // of the text. In "ab\ncd" with the caret at 3, start becomes 2 and the line feed
                // at 2..3 is deleted.
                if (start == s.head() && start > 0)
                    --start;  // at a line start: join with the line before
                delete_to(s, start, cx);
            }));
        d = on<DeleteToEndOfLine>(std::move(d), st, plain([](State& s, Cx& cx) {
                                      size_t end = s.end_of_line();
                                      // The length check keeps the range inside the text on the
                                      // last line, where there is no line to join. In "ab\ncd"
                                      // with the caret at 2, the end becomes 3 and the line feed
                                      // goes.
                                      if (end == s.head() && end < s.text().len())
                                          ++end;  // at a line end: join with the line after
                                      delete_to(s, end, cx);
                                  }));
        d = on<DeleteToPreviousWordStart>(std::move(d), st, plain([](State& s, Cx& cx) {
                                              delete_to(s, s.previous_word_start(), cx);
                                          }));
        d = on<DeleteToNextWordEnd>(
            std::move(d), st, plain([](State& s, Cx& cx) { delete_to(s, s.next_word_end(), cx); }));
        // The event is emitted last and in both branches, so a listener in a multi-line input
        // already finds the new line in the text, and a single-line input reports Enter although
        // it also passes the action on.
        d = on<Enter>(
            std::move(d), st,
            [](State& s, const Enter& e, gui::ActionPropagation& p, gui::Window&, Cx& cx) {
                if (s.is_multi_line()) {
                    std::string insert = "\n";
                    // Above kLargeTextBytes, or outside a code editor, a bare line feed is
                    // inserted.
                    if (s.is_code_editor() && s.text().len() <= kLargeTextBytes) {
                        // The line's leading white space, Unicode white space included.
                        const Rope& t = s.text();
                        size_t ls = s.start_of_line(), i = ls;
                        while (i < t.len()) {
                            char32_t c = t.char_at(i);
                            // Line ends are tested by name because they count as white space too;
                            // without that test a blank line would make the scan run on into the
                            // next line.
                            if (c == '\n' || c == '\r' || !is_white_space(c))
                                break;
                            // Unicode white space can take several bytes, so the scan steps by
                            // characters. In "\t  word" it stops at 3, and Enter at the end
                            // inserts a line feed plus those three bytes.
                            i = t.next_char_boundary(i);
                        }
                        insert += t.substr(ls, i);
                    }
                    s.replace_text_in_range(std::nullopt, insert, cx);
                } else {
                    p.propagate();
                }
                cx.emit(InputEvent{InputEvent::PressEnter{e.secondary}});
            });
        // Drops an unfinished input method composition but passes the action on in every case, so
        // an enclosing view can still react to the same key.
        d = on<Escape>(
            std::move(d), st,
            [](State& s, const Escape&, gui::ActionPropagation& p, gui::Window&, Cx& cx) {
                if (s.marked_range()) {
                    s.ime_unmark();
                    cx.notify();
                }
                p.propagate();
            });
        d = on<Paste>(std::move(d), st, plain([](State& s, Cx& cx) {
                          auto item = read_clipboard(cx.app());
                          if (!item)
                              return;
                          // The text entries joined; an item without any (an image) still replaces
                          // the selection, by nothing.
                          std::string t;
                          for (const gui::ClipboardEntry& entry : item->entries)
                              if (const auto* str = std::get_if<gui::ClipboardString>(&entry))
                                  t += str->text;
                          // Line breaks are removed, not turned into spaces: "a\r\nb" is pasted as
                          // "ab" into a single-line input.
                          if (!s.is_multi_line())
                              std::erase_if(t, [](char c) { return c == '\n' || c == '\r'; });
                          s.replace_text_in_range(std::nullopt, t, cx);
                          // Runs after the replacement, because only then does head() give the
                          // caret behind the pasted text.
                          s.scroll_to(s.head(), ScrollDirection::Any, cx);
                      }));
        // Masked text must not reach the clipboard, so Cut does nothing there and the selection
        // stays in place. Otherwise the clipboard is written first, while the selected text still
        // exists.
        d = on<Cut>(std::move(d), st, plain([](State& s, Cx& cx) {
                        if (s.selected_range().empty() || s.is_masked())
                            return;
                        write_clipboard(cx.app(), s.text().substr(s.selected_range().start,
                                                                  s.selected_range().end));
                        s.replace_text_in_range(std::nullopt, {}, cx);
                    }));
        d = on<Undo>(std::move(d), st, plain([](State& s, Cx& cx) { s.undo(cx); }));
        d = on<Redo>(std::move(d), st, plain([](State& s, Cx& cx) { s.redo(cx); }));
        // A single-line input has no handler for these four actions, which leaves Tab to the
        // enclosing view.
        if (multi) {
            // Makes the four handlers from two flags: the first picks the direction, the second
            // whole lines rather than the caret. The mode is checked when the action arrives, so
            // an auto-grow input, though multi-line, still passes Tab on.
            auto indent = [](bool outdent, bool block) {
                return [outdent, block](State& s, const auto&, gui::ActionPropagation& p,
                                        gui::Window&, Cx& cx) {
                    if (!s.indentation_applies()) {
                        p.propagate();
                        return;
                    }
                    if (outdent)
                        s.outdent(block, cx);
                    else
                        s.indent(block, cx);
                };
            };
            d = on<IndentInline>(std::move(d), st, indent(false, false));
            d = on<OutdentInline>(std::move(d), st, indent(true, false));
            d = on<Indent>(std::move(d), st, indent(false, true));
            d = on<Outdent>(std::move(d), st, indent(true, true));
        }
    }
    // With a selection the caret goes to its near edge and no further: 2..5 collapses to 2. Only a
    // bare caret steps by a grapheme.
    d = on<MoveLeft>(std::move(d), st, plain([](State& s, Cx& cx) {
                         ByteRange r = s.selected_range();
                         s.move_to(
                             r.empty() ? grapheme_boundary(s.text(), s.head(), false) : r.start,
                             ScrollDirection::Any, cx);
                     }));
    // The counterpart of MoveLeft: a selection of 2..5 collapses to 5.
    d = on<MoveRight>(std::move(d), st, plain([](State& s, Cx& cx) {
                          ByteRange r = s.selected_range();
                          s.move_to(r.empty() ? grapheme_boundary(s.text(), s.head(), true) : r.end,
                                    ScrollDirection::Any, cx);
                      }));
    // Works from the head, the moving end, whether or not something is selected, so there is no
    // collapse as in MoveLeft.
    d = on<ui::SelectLeft>(std::move(d), st, plain([](State& s, Cx& cx) {
                               s.select_to(grapheme_boundary(s.text(), s.head(), false), cx);
                           }));
    d = on<ui::SelectRight>(std::move(d), st, plain([](State& s, Cx& cx) {
                                s.select_to(grapheme_boundary(s.text(), s.head(), true), cx);
                            }));
    // dir: -1 up, 1 down; a page moves by the rows that fit, and does not collapse first. A
    // single-line input has no rows: the move goes on to the enclosing elements (a list around
    // its search field moves its selection).
    auto vertical = [](long dir, bool page) {
        return
            [dir, page](State& s, const auto&, gui::ActionPropagation& p, gui::Window& w, Cx& cx) {
                if (!s.is_multi_line()) {
                    p.propagate();
                    return;
                }
                ByteRange r = s.selected_range();
                ScrollDirection sd = dir < 0 ? ScrollDirection::Up : ScrollDirection::Down;
                long n = 1;
                if (page) {
                    float lh = s.last_layout() ? s.last_layout()->line_height : 0;
                    // No layout yet, or a line height of zero, means the rows cannot be counted;
                    // leaving here also avoids the division by zero.
                    if (lh <= 0)
                        return;
                    // The cast drops a partly visible row: a height of 100 with lines of 17.5
                    // gives 5.71, so the caret moves 5 rows.
                    n = static_cast<long>(s.last_bounds.size.height / lh);
                } else if (!r.empty()) {
                    // Collapses to the edge that lies in the direction of travel, so that the row
                    // step below starts from there and not from the head.
                    s.move_to(dir < 0 ? r.start : r.end, sd, cx);
                }
                s.move_vertically(dir * n, w.text_system(), cx);
            };
    };
    d = on<MoveUp>(std::move(d), st, vertical(-1, false));
    d = on<MoveDown>(std::move(d), st, vertical(1, false));
    d = on<ui::SelectUp>(std::move(d), st,
                         [](State& s, const ui::SelectUp&, gui::ActionPropagation&, gui::Window& w,
                            Cx& cx) { s.select_vertically(-1, w.text_system(), cx); });
    d = on<ui::SelectDown>(
        std::move(d), st,
        [](State& s, const ui::SelectDown&, gui::ActionPropagation&, gui::Window& w, Cx& cx) {
            s.select_vertically(1, w.text_system(), cx);
        });
    d = on<MovePageUp>(std::move(d), st, vertical(-1, true));
    d = on<MovePageDown>(std::move(d), st, vertical(1, true));
    d = on<SelectAll>(std::move(d), st, plain([](State& s, Cx& cx) { s.select_all(cx); }));
    d = on<SelectToStartOfLine>(
        std::move(d), st, plain([](State& s, Cx& cx) { s.select_to(s.start_of_line(), cx); }));
    d = on<SelectToEndOfLine>(std::move(d), st,
                              plain([](State& s, Cx& cx) { s.select_to(s.end_of_line(), cx); }));
    d = on<SelectToPreviousWordStart>(std::move(d), st, plain([](State& s, Cx& cx) {
                                          s.select_to(s.previous_word_start(), cx);
                                      }));
    d = on<SelectToNextWordEnd>(
        std::move(d), st, plain([](State& s, Cx& cx) { s.select_to(s.next_word_end(), cx); }));
    // Home and End only ever scroll towards where they go.
    d = on<MoveHome>(std::move(d), st, plain([](State& s, Cx& cx) {
                         s.move_to(s.start_of_line(), ScrollDirection::Up, cx);
                     }));
    d = on<MoveEnd>(std::move(d), st, plain([](State& s, Cx& cx) {
                        s.move_to(s.end_of_line(), ScrollDirection::Down, cx);
                    }));
    d = on<MoveToStart>(std::move(d), st,
                        plain([](State& s, Cx& cx) { s.move_to(0, ScrollDirection::Any, cx); }));
    d = on<MoveToEnd>(std::move(d), st, plain([](State& s, Cx& cx) {
                          s.move_to(s.text().len(), ScrollDirection::Any, cx);
                      }));
    d = on<MoveToPreviousWord>(std::move(d), st, plain([](State& s, Cx& cx) {
                                   s.move_to(s.previous_word_start(), ScrollDirection::Any, cx);
                               }));
    d = on<MoveToNextWord>(std::move(d), st, plain([](State& s, Cx& cx) {
                               s.move_to(s.next_word_end(), ScrollDirection::Any, cx);
                           }));
    d = on<SelectToStart>(std::move(d), st, plain([](State& s, Cx& cx) { s.select_to(0, cx); }));
    d = on<SelectToEnd>(std::move(d), st,
                        plain([](State& s, Cx& cx) { s.select_to(s.text().len(), cx); }));
    // There is no system character palette on Linux: the action does nothing.
    d = on<ShowCharacterPalette>(std::move(d), st, plain([](State&, Cx&) {}));
    // Follows the same rule as Cut for masked text, but is bound for disabled inputs as well,
    // since it changes nothing.
    d = on<Copy>(std::move(d), st, plain([](State& s, Cx& cx) {
                     if (s.selected_range().empty() || s.is_masked())
                         return;
                     write_clipboard(cx.app(), s.text().substr(s.selected_range().start,
                                                               s.selected_range().end));
                 }));
    d = on<Search>(
        std::move(d), st,
        [](State& s, const Search&, gui::ActionPropagation& p, gui::Window& w, Cx& cx) {
            // An input without search passes the action on, so an enclosing view can offer its
            // own.
            if (!s.is_searchable()) {
                p.propagate();
                return;
            }
            gui::App& app = cx.app();
            // The panel is made on the first search and kept in the state, so later searches find
            // it with its earlier query. It gets a weak handle to the input, as a strong one would
            // form a cycle in which each keeps the other alive.
            if (!s.search_panel) {
                auto weak = cx.weak_entity();
                s.search_panel = app.new_entity<SearchPanel>(
                    [&](gui::Context<SearchPanel>& pc) { return SearchPanel(w, weak, pc); });
            }
            // A selection longer than a query field sensibly holds leaves the query as it was.
            ByteRange sel = s.selected_range();
            // The length is checked before substr, so an oversized selection is not copied out
            // just to be thrown away. The empty string then stands for "keep the query".
            std::string selected =
                sel.len() > kMaxQueryBytes ? std::string() : s.text().substr(sel.start, sel.end);
            Rope text = s.text();
            // The panel is opened before its query is filled in. The query is selected in full
            // even when it was kept, so that typing replaces it.
            app.update(*s.search_panel, [&](SearchPanel& panel, gui::Context<SearchPanel>& pc) {
                panel.open_panel(text, w, pc);
                app.update(panel.query_input, [&](InputState& q, Cx& qc) {
                    if (!selected.empty())
                        q.set_value(selected, qc);
                    q.select_all(qc);
                });
            });
            // The panel is placed by request_layout according to its open flag, so the input has
            // to be laid out again.
            cx.notify();
        });
    return d;
}

// Press, move and release share drag_selection: a left press sets its kind and anchor, moves
// extend from it, and a release ends it. These handlers are bound for disabled inputs too, so
// their text can be selected.
gui::Div bind_pointer(gui::Div d, const gui::Entity<InputState>& st) {
    d = std::move(d).on_mouse_down(
        gui::MouseButton::Left, [st](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
            app.update(st, [&](InputState& s, Cx& cx) {
                // Focus has to be taken on the press, because the move handler below ignores drags
                // in an unfocused input.
                s.focus(w, cx);
                if (auto m = s.marked_range(); m && m->start >= m->end)
                    s.ime_unmark();
                // Cleared before the early return below; otherwise a click that opens a collapsed
                // range could leave an old drag to be continued by the next move.
                s.drag_selection = {};
                size_t at = s.index_for_position(e.position);
                if (s.expand_collapsed_at(at, cx))
                    return;  // the click opened a collapsed range
                // Four clicks select everything, and further clicks keep doing so instead of
                // starting over.
                int clicks = std::min(e.click_count, 4);
                // A click in the line-number gutter selects lines.
                if (auto* c = std::get_if<CodeEditorMode>(&s.mode());
                    c && c->line_numbers && s.last_layout() &&
                    e.position.x < s.last_bounds.origin.x + s.last_layout()->gutter_width)
                    clicks = 3;
                if (clicks <= 1) {
                    // The kind is set even for a plain click, since it is what lets the following
                    // moves extend the selection. Character drags have no range to keep, hence the
                    // empty anchor.
                    s.drag_selection = {DragSelectionKind::Char, {}};
                    if (e.modifiers.shift)
                        s.select_to(at, cx);
                    else
                        s.move_to(at, ScrollDirection::Any, cx);
                    return;
                }
                // The anchor is the unit under the pointer. It is stored so that a drag can grow
                // from it by the same unit.
                ByteRange anchor = selection_range_at(s.text(), at, clicks);
                if (clicks == 2) {
                    // A double click on a chip takes the chip, whatever its text.
                    for (const auto& a : s.atomic_ranges()) {
                        // Both ends count as inside, so for a chip at 3..7 a double click at
                        // offset 7, just behind it, takes it too.
                        if (a.start <= at && at <= a.end) {
                            anchor = a;
                            break;
                        }
                    }
                }
                s.drag_selection = {clicks == 2   ? DragSelectionKind::Word
                                    : clicks == 3 ? DragSelectionKind::Line
                                                  : DragSelectionKind::All,
                                    anchor};
                // Extending to the clicked offset itself makes the selection appear at once,
                // without waiting for a move.
                s.extend_drag_selection(at, cx);
            });
        });
    d = std::move(d).on_mouse_move([st](const gui::MouseMoveEvent& e, gui::Window& w,
                                        gui::App& app) {
        // Moves with no button, or with another one held, must not change the selection.
        if (!e.has_pressed_button || e.pressed_button != gui::MouseButton::Left)
            return;
        app.update(st, [&](InputState& s, Cx& cx) {
            // A press that started no drag here, such as one that opened a collapsed range, leaves
            // the kind at None.
            if (s.drag_selection.kind == DragSelectionKind::None || !w.is_focused(s.focus_handle()))
                return;
            s.extend_drag_selection(s.index_for_position(e.position), cx);
        });
    });
    d = std::move(d).on_mouse_down(
        gui::MouseButton::Right, [st](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
            app.update(st, [&](InputState& s, Cx& cx) {
                if (s.marked_range() && s.marked_range()->empty())
                    s.ime_unmark();
                s.drag_selection = {};
                size_t at = s.index_for_position(e.position);
                ByteRange sel = s.selected_range();
                // A press within the selection keeps it, so the menu's commands apply to it. The
                // end is exclusive: with 2..5 selected, offset 3 keeps the selection and offset 5
                // moves the caret. An empty selection contains no offset, so the caret always
                // moves.
                if (at < sel.start || at >= sel.end)
                    s.move_to(at, ScrollDirection::Any, cx);
                bool can_edit = !s.disabled();
                // Read after the possible caret move above, which can change what is selected.
                bool can_copy = !s.selected_range().empty() && !s.is_masked();
                // For a disabled input the clipboard is not even read.
                bool can_paste = can_edit && read_clipboard(app).has_value();
                gui::FocusHandle focus = s.focus_handle();
                app.update(s.context_menu(),
                           [&](MouseContextMenu& m, gui::Context<MouseContextMenu>& mc) {
                               m.open_at(e.position, can_edit, can_copy, can_paste, focus, mc);
                           });
                // The keyboard goes to the menu: the arrows move in it, Enter chooses and Escape
                // closes it rather than reaching the views around the input.
                w.focus(app.read(app.read(s.context_menu()).menu).focus_handle());
            });
            // The press opened the input's own menu: views around it must not open theirs over it.
            w.stop_propagation();
        });
    d = std::move(d).on_scroll_wheel(
        [st](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App& app) {
            bool moved =
                app.update(st, [&](InputState& s, Cx& cx) { return s.scroll_by_wheel(e, w, cx); });
            // At the end of its range the input lets an enclosing scroller take the wheel.
            if (moved)
                w.stop_propagation();
        });
    // Serves both buttons inside the field; a left release outside it is caught by the listener in
    // paint.
    auto mouse_up = [st](const auto&, gui::Window&, gui::App& app) {
        app.update(st, [&](InputState& s, Cx&) { s.end_drag(); });
    };
    d = std::move(d).on_mouse_up(gui::MouseButton::Left, mouse_up);
    d = std::move(d).on_mouse_up(gui::MouseButton::Right, mouse_up);
    // Every key that reaches the input shows the caret while typing.
    d = std::move(d).on_key_down(
        [st](const gui::KeyDownEvent&, gui::KeyPropagation&, gui::Window&, gui::App& app) {
            app.update(st, [&](InputState& s, Cx& cx) {
                s.blink_cursor().update(cx.app(), [](BlinkCursor& b, auto& bc) { b.pause(bc); });
            });
        });
    return d;
}

}  // namespace

// Works in two steps: one update writes the settings into the state, and the rest only reads it,
// so the reference `s` taken afterwards can be used throughout. The finished tree is stored in
// root_ for the later phases.
gui::LayoutId Input::request_layout(gui::Window& window, gui::App& app) {
    InputColors colors = input_colors(app);
    bool multi = false, focused = false, disabled = disabled_;
    app.update(state_, [&](InputState& s, Cx& cx) {
        s.adopt_window(window, cx);
        s.size = size_;
        s.owner_text_style = text_style_;
        // Compared first because this runs on every layout; set_disabled is called only when the
        // flag differs.
        if (s.disabled() != disabled_)
            s.set_disabled(disabled_, cx);
        multi = s.is_multi_line();
        bool panel_shown = s.search_panel && app.read(*s.search_panel).open;
        // The extra padding above the text applies to multi-line inputs other than auto-grow ones.
        // While the search panel is open it is zero, because the panel then occupies the top and
        // brings its own spacing.
        s.top_padding = multi && !std::holds_alternative<AutoGrowMode>(s.mode()) && !panel_shown
                            ? top_padding_
                            : 0;
        focused = window.is_focused(s.focus_handle());
    });
    const InputState& s = app.read(state_);
    const float rem = window.rem_size();
    Metrics m = metrics_of(size_, rem);
    multi_line_ = multi;
    // The height chosen with the resize handle, within the limits (a maximum below the minimum
    // gives the minimum).
    bool resizable = resizable_ && multi;
    std::optional<float> resized_height;
    // The chosen height is kept in rems, so it scales with the rem size. With limits of 5 and 20
    // at 16 pixels per rem, a stored 25 gives 400 pixels and is cut to 320. The maximum is raised
    // to the minimum first because std::clamp requires ordered bounds.
    if (resizable && s.custom_height) {
        float lo = resizable_->first * rem, hi = std::max(lo, resizable_->second * rem);
        resized_height = std::clamp(*s.custom_height * rem, lo, hi);
    }
    // The entity's number is part of the id, which keeps several inputs in one window apart.
    gui::Div root = gui::div()
                        .id(gui::ElementId("input", state_.id().as_u64()))
                        .key_context("Input")
                        .track_focus(s.focus_handle())
                        .w_full()
                        .line_height(gui::px(17.5f))
                        .text_color(colors.foreground)
                        .text_size(gui::abs_px(m.text_size))
                        .pt(gui::px(m.pad_y))
                        .pb(gui::px(m.pad_y))
                        .pl(gui::px(m.pad_x))
                        .pr(gui::px(m.pad_x))
                        .items_center()
                        .gap(gui::px(m.gap))
                        .cursor(gui::CursorStyle::IBeam);
    if (multi)
        root = std::move(root).overflow_hidden().h_full();
    else
        root = std::move(root).h(gui::px(m.height));
    if (appearance_) {
        root = std::move(root)
                   .bg(disabled ? colors.muted_background : colors.background)
                   .rounded(gui::abs_px(colors.radius));
        // The border needs both appearance_ and bordered_, and its focus color needs
        // focus_bordered_ as well as the focus itself.
        if (bordered_) {
            root =
                std::move(root)
                    .border(1)
                    .border_color(focused && focus_bordered_ ? colors.focus_border : colors.border)
                    .shadow({gui::BoxShadow{role::field_shadow, {0, 1}, 2, 0}});
        }
    }
    // The order matters: the caller's style overrides the defaults above, while the grip's bottom
    // padding and the dragged height below override the caller's.
    if (refine_)
        refine_(root.style());
    if (resizable) {
        root = std::move(root).pb(gui::px(8));  // room for the grip
        // Without the zero shrink factor a flex parent short of space could squeeze the field
        // below the height the user chose.
        if (resized_height)
            root = std::move(root).h(gui::px(*resized_height)).flex_shrink(0);
    }
    // Handlers sit on the root, not on the text, so presses in the padding reach the input as
    // well.
    root = bind_actions(std::move(root), state_, s);
    root = bind_pointer(std::move(root), state_);
    std::optional<gui::Entity<SearchPanel>> panel;
    if (s.search_panel && app.read(*s.search_panel).open)
        panel = s.search_panel;
    // Only the multi-line branch has a place for the search panel; a single-line root holds the
    // state's view alone.
    if (!multi) {
        root = std::move(root).child(gui::view(state_));
    } else {
        // The panel, when open, takes its natural height at the top and the text area gets what
        // remains.
        auto column = gui::div().flex_col().relative().w_full().h_full();
        if (panel) {
            column = std::move(column).child(gui::div()
                                                 .flex_row()
                                                 .justify_end()
                                                 .w_full()
                                                 .flex_none()
                                                 .pt(gui::px(search_panel_offset_ + 4))
                                                 .pr(gui::px(16))
                                                 .pb(gui::px(8))
                                                 .pl(gui::px(4))
                                                 .child(gui::div()
                                                            .w_full()
                                                            .min_w(gui::px(0))
                                                            .max_w(gui::px(400))
                                                            .child(gui::view(*panel))));
        }
        // The zero minimum height lets the area become shorter than its content; otherwise a long
        // text would stretch the column instead of scrolling.
        auto area = gui::div().flex_1().min_h(gui::px(0)).child(gui::view(state_));
        // Gutter and content size come from an earlier frame, so a field that has not been laid
        // out yet shows no scrollbars.
        if (s.last_layout()) {
            // The overlay covers the text right of the gutter and reaches into the root's
            // padding, so the bars sit at the field's edges.
            float pad_bottom = resizable ? 8.f : m.pad_y;
            float gutter = s.last_layout()->gutter_width;
            // With a gutter the overlay begins 10 pixels before the gutter's end: a padding of 12
            // and a gutter of 40 give 42.
            float left = gutter == 0 ? 0.f : m.pad_x + gutter - 10;
            // The content is changed by the same amounts as the overlay that shows it, so the
            // scrollable distance stays true. With an area 300 wide, content of 500, left at 42
            // and padding of 12, they become 270 and 470, still 200 apart.
            gui::Size<> content{s.content_size.width - left + m.pad_x,
                                s.content_size.height - s.top_padding + m.pad_y + pad_bottom};
            auto source = std::make_shared<InputScrollSource>(s.scroll_handle(), content);
            // Soft-wrapped text has nothing to scroll sideways, so it gets the vertical bar alone.
            auto bar =
                s.soft_wraps()
                    ? scroll::Scrollbar(source).id(gui::ElementId("input-scrollbar-vertical"))
                    : scroll::Scrollbar(source)
                          .id(gui::ElementId("input-scrollbar-both"))
                          .both_axes();
            // The area is made relative so that the absolute overlay is placed against it; the
            // negative offsets then reach into the root's padding.
            area =
                std::move(area).relative().child(gui::div()
                                                     .absolute()
                                                     .top(gui::px(s.top_padding - m.pad_y))
                                                     .right(gui::px(-m.pad_x))
                                                     .bottom(gui::px(-pad_bottom))
                                                     .left(gui::px(left))
                                                     .child(std::move(bar).content_size(content)));
        }
        column = std::move(column).child(std::move(area));
        root = std::move(root).child(std::move(column));
        // A disabled input keeps a height chosen earlier but offers no grip to change it.
        if (resizable && !disabled) {
            gui::Hsla grip = colors.muted_foreground;
            grip.a *= 0.35f;
            // A copy of the entity goes into the handler, which therefore does not depend on this
            // element.
            auto st = state_;
            root = std::move(root).child(
                gui::div()
                    .id(gui::ElementId("input-resize-handle"))
                    .absolute()
                    .bottom(gui::px(0))
                    .left(gui::px(0))
                    .w_full()
                    .h(gui::px(6))
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .cursor(gui::CursorStyle::ResizeUpDown)
                    .on_mouse_down(
                        gui::MouseButton::Left,
                        [st](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                            w.prevent_default();
                            // Stops the press from reaching the root's handler, which would move
                            // the caret and start a text selection.
                            w.stop_propagation();
                            app.update(st, [&](InputState& s, Cx& cx) {
                                // Stores where the drag began and how tall the field was then. The
                                // height comes from the bounds that paint recorded.
                                s.resize_drag = std::pair{e.position.y, s.outer_bounds.size.height};
                                cx.notify();
                            });
                        })
                    .child(
                        gui::div().w(gui::px(24)).h(gui::px(2)).rounded(gui::abs_px(1)).bg(grip)));
        }
    }
    // Paint reads this as its sign to install the resize listener, so it must be cleared when the
    // input is disabled or not resizable.
    resize_limits_.reset();
    if (resizable && !disabled)
        resize_limits_ = resizable_;
    root_ = gui::AnyElement(std::move(root));
    return root_.request_layout(window, app);
}

void Input::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    root_.prepaint(bounds, window, app);
}

void Input::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    root_.paint(bounds, window, app);
    // A drag selection ends when the left button goes up anywhere, also outside the input.
    window.on_mouse_event([st = state_, bounds](const gui::PlatformInput& in,
                                                gui::DispatchPhase phase, gui::Window&,
                                                gui::App& app) {
        const auto* e = std::get_if<gui::MouseUpEvent>(&in);
        // Releases inside the bounds belong to the root's own handler. The capture phase is used
        // so that an element elsewhere cannot keep the release from being seen.
        if (!e || phase != gui::DispatchPhase::Capture || e->button != gui::MouseButton::Left ||
            bounds.contains(e->position))
            return;
        app.update(st, [](InputState& s, Cx&) { s.end_drag(); });
    });
    if (!resize_limits_)
        return;
    // The resize drag follows the pointer over the whole window, ahead of everything else.
    app.update(state_, [&](InputState& s, Cx&) { s.outer_bounds = bounds; });
    // The limits are captured by value, so the listener does not read them from the element later.
    window.on_mouse_event([st = state_, limits = *resize_limits_](const gui::PlatformInput& in,
                                                                  gui::DispatchPhase phase,
                                                                  gui::Window& w, gui::App& app) {
        if (phase != gui::DispatchPhase::Capture)
            return;
        if (const auto* e = std::get_if<gui::MouseMoveEvent>(&in)) {
            // Tells whether a resize is in progress. If so, the move stops here and does not also
            // extend a text selection.
            bool handled = app.update(st, [&](InputState& s, Cx& cx) {
                if (!s.resize_drag)
                    return false;
                // A move without the left button means the release was never seen, so the drag
                // ends here instead of sticking to the pointer.
                if (!e->has_pressed_button || e->pressed_button != gui::MouseButton::Left) {
                    s.resize_drag.reset();
                } else {
                    float rem = w.rem_size();
                    float lo = limits.first * rem, hi = std::max(lo, limits.second * rem);
                    auto [start_y, start_height] = *s.resize_drag;
                    // Measured from the start of the drag, not added up move by move, so going
                    // past a limit and back loses nothing. From a height of 100 at y = 200, a
                    // pointer at 260 gives 160 pixels, stored as 10 rems of 16 if the limits
                    // allow.
                    s.custom_height =
                        std::clamp(start_height + (e->position.y - start_y), lo, hi) / rem;
                }
                cx.notify();
                return true;
            });
            if (handled)
                w.stop_propagation();
        } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in);
                   up && up->button == gui::MouseButton::Left) {
            bool was = app.update(st, [&](InputState& s, Cx& cx) {
                bool dragging = s.resize_drag.has_value();
                s.resize_drag.reset();
                if (dragging)
                    cx.notify();
                return dragging;
            });
            // Only a release that ended a resize is kept back; others must go on, as the root's
            // handler needs them to end a selection drag.
            if (was)
                w.stop_propagation();
        }
    });
}

// Builds the inner part that Input places in its frame. The pending reparse runs first, ahead of
// the text element's creation.
gui::AnyElement InputState::render(gui::Window& window, Cx& cx) {
    (void)window;
    run_pending_reparse(cx);
    auto d = gui::div().id(gui::ElementId("input-state")).flex_1().min_w(gui::px(0));
    if (is_multi_line())
        d = std::move(d).h_full();
    // Only wrapped multi-line text within the size limit goes without the horizontal clip;
    // single-line, unwrapped and very large texts can be wider than the field and are cut at its
    // edge.
    if (!(soft_wrap_ && is_multi_line() && text_.len() <= kLargeTextBytes))
        d = std::move(d).overflow_x_hidden();
    // The context menu is a child in every frame, open or not, so the right-click handler only has
    // to open it and give it the focus.
    return std::move(d).child(InputElement(cx.entity())).child(gui::view(context_menu_));
}

}  // namespace zephrin::components

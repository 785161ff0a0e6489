#include "components/input/input.h"

#include <algorithm>

#include "components/actions.h"
#include "components/input/actions.h"
#include "components/input/input_colors.h"
#include "components/input/input_element.h"
#include "components/input/text_boundaries.h"
#include "gui/element/view.h"
#include "gui/window/window.h"

namespace zephrin::components {

namespace {

using State = InputState;
using Cx = gui::Context<InputState>;

struct Metrics {
    float pad_y, pad_x, height, text_size, gap;
};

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

std::optional<gui::ClipboardItem> read_clipboard(gui::App& app) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (!g || !g->platform)
        return std::nullopt;
    return g->platform->read_from_clipboard();
}

void write_clipboard(gui::App& app, std::string text) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (g && g->platform)
        g->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
}

size_t line_start_of(const State& s, size_t offset) {
    return s.text().line_start(s.text().line_of_offset(offset));
}
size_t line_end_of(const State& s, size_t offset) {
    return s.text().line_end(s.text().line_of_offset(offset));
}

// The offset one display row above or below the caret, at the remembered caret x when painted.
size_t vertical_target(const State& s, long rows) {
    const TextWrapper& w = s.text_wrapper();
    auto pos = w.row_for_offset(s.head());
    long target = static_cast<long>(pos.row) + rows;
    if (target < 0)
        return 0;
    if (static_cast<size_t>(target) >= w.total_rows())
        return s.text().len();
    auto [start, rel_end] = w.row_start(static_cast<size_t>(target));
    size_t line_start = s.text().line_start(s.text().line_of_offset(start));
    size_t end = line_start + rel_end;
    size_t at = std::min(end, start + pos.column);
    return s.text().clamp_to_char_boundary(at);
}

void delete_to(State& s, size_t to, Cx& cx) {
    ByteRange r = s.selected_range();
    if (r.empty())
        r = ByteRange{s.head(), to}.normalized();
    if (r.empty())
        return;
    s.replace_bytes(r, {}, cx);
}

// Lines touched by the selection (a selection ending at a line start leaves that line out).
std::pair<size_t, size_t> touched_lines(const State& s) {
    ByteRange r = s.selected_range();
    size_t first = s.text().line_of_offset(r.start);
    size_t last = s.text().line_of_offset(r.end);
    if (last > first && s.text().line_start(last) == r.end)
        --last;
    return {first, last};
}

void indent_lines(State& s, bool outdent, Cx& cx) {
    auto [first, last] = touched_lines(s);
    const Rope& text = s.text();
    std::string out;
    size_t from = text.line_start(first), to = text.line_end(last);
    for (size_t l = first; l <= last; ++l) {
        std::string line = text.substr(text.line_start(l), text.line_end(l));
        if (outdent) {
            size_t n = 0;
            while (n < 2 && n < line.size() && line[n] == ' ')
                ++n;
            line.erase(0, n);
        } else if (!line.empty()) {
            line.insert(0, "  ");
        }
        out += line;
        if (l < last)
            out += '\n';
    }
    ByteRange before = s.selected_range();
    s.replace_bytes({from, to}, out, cx);
    // Keep the lines selected.
    s.move_to(from, ScrollDirection::Any, cx);
    if (!before.empty() || first != last)
        s.select_to(from + out.size(), cx);
}

template <typename A, typename F>
gui::Div on(gui::Div d, gui::Entity<InputState> state, F f) {
    return std::move(d).on_action<A>([state, f](const A& a, gui::ActionPropagation& p, gui::Window& w,
                                                gui::App& app) mutable {
        app.update(state, [&](InputState& s, Cx& cx) { f(s, a, p, w, cx); });
    });
}

gui::Div bind_actions(gui::Div d, const gui::Entity<InputState>& st, const State& s) {
    using namespace input;
    bool enabled = !s.disabled();
    bool multi = s.is_multi_line();
    auto plain = [](auto f) {
        return [f](State& s, const auto&, gui::ActionPropagation&, gui::Window&, Cx& cx) { f(s, cx); };
    };
    if (enabled) {
        d = on<Backspace>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, grapheme_boundary(s.text(), s.head(), false), cx);
        }));
        d = on<Delete>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, grapheme_boundary(s.text(), s.head(), true), cx);
        }));
        d = on<DeleteToBeginningOfLine>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, line_start_of(s, s.head()), cx);
        }));
        d = on<DeleteToEndOfLine>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, line_end_of(s, s.head()), cx);
        }));
        d = on<DeleteToPreviousWordStart>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, s.previous_word_start(), cx);
        }));
        d = on<DeleteToNextWordEnd>(std::move(d), st, plain([](State& s, Cx& cx) {
            delete_to(s, s.next_word_end(), cx);
        }));
        d = on<Enter>(std::move(d), st,
                      [](State& s, const Enter& e, gui::ActionPropagation& p, gui::Window&, Cx& cx) {
                          if (s.is_multi_line()) {
                              std::string insert = "\n";
                              if (s.is_code_editor()) {
                                  size_t ls = line_start_of(s, s.head());
                                  std::string line = s.text().substr(ls, line_end_of(s, s.head()));
                                  size_t n = line.find_first_not_of(" \t");
                                  insert += line.substr(0, n == std::string::npos ? line.size() : n);
                              }
                              s.replace_bytes(s.selected_range(), insert, cx);
                          } else {
                              p.propagate();
                          }
                          cx.emit(InputEvent{InputEvent::PressEnter{e.secondary}});
                      });
        d = on<Escape>(std::move(d), st,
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
            auto text = item->text();
            if (!text)
                return;
            std::string t = *text;
            if (!s.is_multi_line())
                std::erase_if(t, [](char c) { return c == '\n' || c == '\r'; });
            s.replace_text_in_range(std::nullopt, t, cx);
        }));
        d = on<Cut>(std::move(d), st, plain([](State& s, Cx& cx) {
            if (s.selected_range().empty() || s.is_masked())
                return;
            write_clipboard(cx.app(), s.text().substr(s.selected_range().start, s.selected_range().end));
            s.replace_bytes(s.selected_range(), {}, cx);
        }));
        d = on<Undo>(std::move(d), st, plain([](State& s, Cx& cx) { s.undo(cx); }));
        d = on<Redo>(std::move(d), st, plain([](State& s, Cx& cx) { s.redo(cx); }));
        if (multi) {
            auto indent = [](bool outdent, bool inline_) {
                return [outdent, inline_](State& s, const auto&, gui::ActionPropagation& p, gui::Window&,
                                          Cx& cx) {
                    bool applies = s.is_code_editor() ||
                                   (std::holds_alternative<PlainTextMode>(s.mode()) && s.is_multi_line());
                    if (!applies) {
                        p.propagate();
                        return;
                    }
                    if (inline_ && !outdent && s.selected_range().empty())
                        s.replace_bytes(s.selected_range(), "  ", cx);
                    else
                        indent_lines(s, outdent, cx);
                };
            };
            d = on<IndentInline>(std::move(d), st, indent(false, true));
            d = on<OutdentInline>(std::move(d), st, indent(true, true));
            d = on<Indent>(std::move(d), st, indent(false, false));
            d = on<Outdent>(std::move(d), st, indent(true, false));
        }
    }
    d = on<MoveLeft>(std::move(d), st, plain([](State& s, Cx& cx) {
        ByteRange r = s.selected_range();
        s.move_to(r.empty() ? grapheme_boundary(s.text(), s.head(), false) : r.start,
                  ScrollDirection::Any, cx);
    }));
    d = on<MoveRight>(std::move(d), st, plain([](State& s, Cx& cx) {
        ByteRange r = s.selected_range();
        s.move_to(r.empty() ? grapheme_boundary(s.text(), s.head(), true) : r.end,
                  ScrollDirection::Any, cx);
    }));
    d = on<ui::SelectLeft>(std::move(d), st, plain([](State& s, Cx& cx) {
        s.select_to(grapheme_boundary(s.text(), s.head(), false), cx);
    }));
    d = on<ui::SelectRight>(std::move(d), st, plain([](State& s, Cx& cx) {
        s.select_to(grapheme_boundary(s.text(), s.head(), true), cx);
    }));
    d = on<MoveUp>(std::move(d), st, plain([](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.move_to(vertical_target(s, -1), ScrollDirection::Up, cx);
    }));
    d = on<MoveDown>(std::move(d), st, plain([](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.move_to(vertical_target(s, 1), ScrollDirection::Down, cx);
    }));
    auto page_rows = [](const State& s) {
        float lh = s.last_layout() ? s.last_layout()->line_height : 0;
        return lh > 0 ? std::max<long>(1, static_cast<long>(s.last_bounds.size.height / lh)) : 1L;
    };
    d = on<ui::SelectUp>(std::move(d), st, plain([](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.select_to(vertical_target(s, -1), cx);
        else
            s.select_to(0, cx);
    }));
    d = on<ui::SelectDown>(std::move(d), st, plain([](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.select_to(vertical_target(s, 1), cx);
        else
            s.select_to(s.text().len(), cx);
    }));
    d = on<MovePageUp>(std::move(d), st, plain([page_rows](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.move_to(vertical_target(s, -page_rows(s)), ScrollDirection::Up, cx);
    }));
    d = on<MovePageDown>(std::move(d), st, plain([page_rows](State& s, Cx& cx) {
        if (s.is_multi_line())
            s.move_to(vertical_target(s, page_rows(s)), ScrollDirection::Down, cx);
    }));
    d = on<SelectAll>(std::move(d), st, plain([](State& s, Cx& cx) { s.select_all(cx); }));
    d = on<SelectToStartOfLine>(std::move(d), st,
                                plain([](State& s, Cx& cx) { s.select_to(line_start_of(s, s.head()), cx); }));
    d = on<SelectToEndOfLine>(std::move(d), st,
                              plain([](State& s, Cx& cx) { s.select_to(line_end_of(s, s.head()), cx); }));
    d = on<SelectToPreviousWordStart>(std::move(d), st,
                                      plain([](State& s, Cx& cx) { s.select_to(s.previous_word_start(), cx); }));
    d = on<SelectToNextWordEnd>(std::move(d), st,
                                plain([](State& s, Cx& cx) { s.select_to(s.next_word_end(), cx); }));
    d = on<MoveHome>(std::move(d), st, plain([](State& s, Cx& cx) {
        s.move_to(line_start_of(s, s.head()), ScrollDirection::Any, cx);
    }));
    d = on<MoveEnd>(std::move(d), st, plain([](State& s, Cx& cx) {
        s.move_to(line_end_of(s, s.head()), ScrollDirection::Any, cx);
    }));
    d = on<MoveToStart>(std::move(d), st, plain([](State& s, Cx& cx) { s.move_to(0, ScrollDirection::Up, cx); }));
    d = on<MoveToEnd>(std::move(d), st,
                      plain([](State& s, Cx& cx) { s.move_to(s.text().len(), ScrollDirection::Down, cx); }));
    d = on<MoveToPreviousWord>(std::move(d), st,
                               plain([](State& s, Cx& cx) { s.move_to(s.previous_word_start(), ScrollDirection::Any, cx); }));
    d = on<MoveToNextWord>(std::move(d), st,
                           plain([](State& s, Cx& cx) { s.move_to(s.next_word_end(), ScrollDirection::Any, cx); }));
    d = on<SelectToStart>(std::move(d), st, plain([](State& s, Cx& cx) { s.select_to(0, cx); }));
    d = on<SelectToEnd>(std::move(d), st, plain([](State& s, Cx& cx) { s.select_to(s.text().len(), cx); }));
    // There is no system character palette on Linux: the action does nothing.
    d = on<ShowCharacterPalette>(std::move(d), st, plain([](State&, Cx&) {}));
    d = on<Copy>(std::move(d), st, plain([](State& s, Cx& cx) {
        if (s.selected_range().empty() || s.is_masked())
            return;
        write_clipboard(cx.app(), s.text().substr(s.selected_range().start, s.selected_range().end));
    }));
    d = on<Search>(std::move(d), st,
                   [](State& s, const Search&, gui::ActionPropagation& p, gui::Window&, Cx&) {
                       if (!s.is_searchable())
                           p.propagate();
                   });
    return d;
}

gui::Div bind_pointer(gui::Div d, const gui::Entity<InputState>& st) {
    d = std::move(d).on_mouse_down(gui::MouseButton::Left, [st](const gui::MouseDownEvent& e, gui::Window& w,
                                                                gui::App& app) {
        app.update(st, [&](InputState& s, Cx& cx) {
            s.focus(w, cx);
            size_t at = s.index_for_position(e.position);
            if (e.modifiers.shift) {
                s.select_to(at, cx);
                s.drag_selection = {DragSelectionKind::Char, {}};
                return;
            }
            switch (std::min(e.click_count, 4)) {
                case 2: {
                    size_t a = grapheme_boundary(s.text(), at, false);
                    size_t b = s.next_word_end();
                    (void)a, (void)b;
                    s.move_to(at, ScrollDirection::Any, cx);
                    size_t start = s.previous_word_start(), end = s.next_word_end();
                    s.move_to(start, ScrollDirection::Any, cx);
                    s.select_to(end, cx);
                    s.drag_selection = {DragSelectionKind::Word, s.selected_range()};
                    break;
                }
                case 3: {
                    size_t line = s.text().line_of_offset(at);
                    size_t end = line + 1 < s.text().line_count() ? s.text().line_start(line + 1) : s.text().len();
                    s.move_to(s.text().line_start(line), ScrollDirection::Any, cx);
                    s.select_to(end, cx);
                    s.drag_selection = {DragSelectionKind::Line, s.selected_range()};
                    break;
                }
                case 4:
                    s.select_all(cx);
                    s.drag_selection = {DragSelectionKind::All, {}};
                    break;
                default:
                    s.move_to(at, ScrollDirection::Any, cx);
                    s.drag_selection = {DragSelectionKind::Char, {}};
            }
        });
    });
    d = std::move(d).on_mouse_move([st](const gui::MouseMoveEvent& e, gui::Window& w, gui::App& app) {
        if (!e.has_pressed_button || e.pressed_button != gui::MouseButton::Left)
            return;
        app.update(st, [&](InputState& s, Cx& cx) {
            if (s.drag_selection.kind == DragSelectionKind::None || !w.is_focused(s.focus_handle()))
                return;
            if (s.drag_selection.kind == DragSelectionKind::Char)
                s.select_to(s.index_for_position(e.position), cx);
        });
    });
    d = std::move(d).on_mouse_up(gui::MouseButton::Left, [st](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
        app.update(st, [&](InputState& s, Cx&) { s.drag_selection = {}; });
    });
    return d;
}

}  // namespace

gui::LayoutId Input::request_layout(gui::Window& window, gui::App& app) {
    InputColors colors = input_colors(app);
    bool multi = false, focused = false, disabled = disabled_;
    app.update(state_, [&](InputState& s, Cx& cx) {
        s.size = size_;
        if (s.disabled() != disabled_)
            s.set_disabled(disabled_, cx);
        multi = s.is_multi_line();
        s.top_padding = multi && !std::holds_alternative<AutoGrowMode>(s.mode()) ? top_padding_ : 0;
        focused = window.is_focused(s.focus_handle());
    });
    const InputState& s = app.read(state_);
    Metrics m = metrics_of(size_, window.rem_size());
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
        root = std::move(root).bg(disabled ? colors.muted_background : colors.background).rounded(gui::abs_px(colors.radius));
        if (bordered_) {
            root = std::move(root)
                       .border(1)
                       .border_color(focused && focus_bordered_ ? colors.focus_border : colors.border)
                       .shadow({gui::BoxShadow{gui::black().opacity(0.05f), {0, 1}, 2, 0}});
        }
    }
    if (refine_)
        refine_(root.style());
    root = bind_actions(std::move(root), state_, s);
    root = bind_pointer(std::move(root), state_);
    root = std::move(root).child(gui::view(state_));
    root_ = gui::AnyElement(std::move(root));
    return root_.request_layout(window, app);
}

void Input::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    root_.prepaint(bounds, window, app);
}

void Input::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    root_.paint(bounds, window, app);
}

gui::AnyElement InputState::render(gui::Window& window, Cx& cx) {
    (void)window;
    if (reparse_pending)
        reparse_pending = false;
    auto d = gui::div().id(gui::ElementId("input-state")).flex_1().min_w(gui::px(0));
    if (is_multi_line())
        d = std::move(d).h_full();
    if (!(soft_wrap_ && is_multi_line() && text_.len() <= kLargeTextBytes))
        d = std::move(d).overflow_x_hidden();
    return std::move(d).child(InputElement(cx.entity()));
}

}  // namespace zephrin::components

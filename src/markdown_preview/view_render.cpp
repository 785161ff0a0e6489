/*
 * Builds the preview's element tree anew on each draw and refreshes the style and context its rows
 * are drawn from. Handlers reach the view through a weak reference and change the model through
 * edit, which asks for the next draw. A canvas painted with the tree hands the window its text
 * input and forwards pointer moves and releases to the drag. While a drag is recorded this forms a
 * loop: the paint defers an autoscroll step, a step that scrolled requests a frame, and that frame
 * paints again.
 */
#include <algorithm>

#include "components/actions.h"
#include "components/find_bar.h"
#include "components/input/actions.h"
#include "components/scroll/scrollable.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/platform/clipboard.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "markdown_preview/row_element.h"
#include "markdown_preview/view.h"
#include "markdown_preview/view_parts.h"
#include "zoom/zoom.h"

// The preview drawn: the find bar, the rows in a list with their caret and selection, and the
// key bindings that turn actions into the model's moves and edits.

namespace zephrin::markdown_preview {

namespace {

std::optional<gui::ClipboardItem> read_clipboard(gui::App& app) {
    // The platform global may be absent; that reads as a clipboard with nothing in it, and the
    // paste handler then stops.
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (!g || !g->platform)
        return std::nullopt;
    return g->platform->read_from_clipboard();
}

// The markdown source itself, markup included, as one plain text.
void write_clipboard(gui::App& app, std::string text) {
    // Without a platform the text is dropped and the model is left as it is.
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (g && g->platform)
        g->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
}

}  // namespace

// The order matters at the start: row_style_ and the context are filled and the list's item count
// is matched to the model before the list element is made, since its callback draws rows from
// them. After that come the canvas, the find bar if open, and the document area, as children of
// one column.
gui::AnyElement PreviewView::render(gui::Window& window, gui::Context<PreviewView>& cx) {
    // The handlers outlive this call, so they hold the view weakly: they do not keep it alive, and
    // an update does nothing once it is gone.
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    // Keys reach the preview only while it holds the focus itself, not while a child such as the
    // find bar's query does.
    auto act = [weak, app](auto f) {
        // Wraps one model operation as an action handler. The generic first parameter lets the
        // same wrapper serve every action type, and the operation runs inside edit so that the
        // list, the blink and the rebuild are seen to afterwards. Without the focus the action is
        // passed on instead of being swallowed here.
        return [weak, app, f](const auto&, gui::ActionPropagation& p, gui::Window& w, gui::App&) {
            (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                if (w.is_focused(v.focus_))
                    v.edit([&](MarkdownPreview& m) { f(m); }, c);
                else
                    p.propagate();
            });
        };
    };
    // Every size of the rows derives from the body size; the rows read it, the list's width and
    // the window's text system from here, for drawing and for laying out rows out of view.
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    const float base = zoom ? zoom->font_size : 16.f;
    // With no zoom set the base is 16 and the body 14. The same 0.875 factor is used in
    // autoscroll_step and for the page line below, so the three have to change together.
    row_style_->body = base * 0.875f;
    row_style_->text_system = &window.text_system();
    row_style_->rem = window.rem_size();
    // The width comes from the last layout. Before the first one there is no viewport, and the
    // width stays at its earlier value, 0 to begin with.
    if (auto viewport = list_.viewport_bounds())
        row_style_->list_width = viewport->size.width;
    // The context gathers what a row needs to draw itself. The paints and the style are shared
    // with the view rather than duplicated, so what the rows record while drawing is what press
    // later tests its positions against.
    RowContext context;
    context.entity = cx.entity();
    context.paints = paints_;
    context.style = row_style_;
    context.focused = window.is_focused(focus_);
    context.caret_visible = caret_visible_;
    // Taken and cleared in one go, so a request to reveal the caret serves a single draw. If it
    // stayed set, each blink of the caret would pull the list back after the user had scrolled
    // away.
    context.reveal = std::exchange(reveal_caret_, false);
    // No margin is asked for while a drag is recorded, when autoscroll_step is what moves the
    // list.
    context.reveal_margin = !drag_point_.has_value();
    context.list = list_;
    context.images = images_;
    context.folder = folder;
    images_->begin_frame();
    const MarkdownPreview& m = *model_;
    // Covers a row count that changed without the list being told, as on a first draw with 0 items
    // against 12 rows. Surplus items would make the callback ask for rows the model does not have.
    // With equal counts the list is left alone.
    if (list_.item_count() != m.row_count())
        list_.reset(m.row_count());
    // The callback keeps its own copy of the context, because rows are drawn after this function's
    // local one is gone.
    auto list = gui::list(list_, [context](size_t index, gui::Window& w, gui::App& a) {
                    return render_row(context, index, w, a);
                }).size_full();

    // A page is counted in lines of body text, whatever the rows in view are.
    const float page_line = base * 0.875f * 1.5f;
    // The key context is the one named Input, so key bindings made for that context apply here as
    // well. A minimum height of zero lets the column shrink below the height of its content; a
    // flex item would otherwise refuse to, and the rows would spill out instead of scrolling.
    auto root =
        gui::div()
            .id("markdown-preview")
            .key_context("Input")
            .track_focus(focus_)
            .flex_1()
            .min_h(gui::px(0))
            .size_full()
            .relative()
            .flex()
            .flex_col()
            .cursor(gui::CursorStyle::IBeam)
            .on_action<input::Backspace>(act([](MarkdownPreview& m) { m.delete_backward(); }))
            .on_action<input::Delete>(act([](MarkdownPreview& m) { m.delete_forward(); }))
            .on_action<input::Enter>(act([](MarkdownPreview& m) { m.newline(); }))
            .on_action<input::Indent>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::IndentInline>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::Outdent>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::OutdentInline>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::MoveLeft>(act([](MarkdownPreview& m) {
                m.move_horizontally(Direction::Backward, Selecting::No);
            }))
            .on_action<input::MoveRight>(act(
                [](MarkdownPreview& m) { m.move_horizontally(Direction::Forward, Selecting::No); }))
            .on_action<input::MoveUp>(
                act([](MarkdownPreview& m) { m.move_vertically(-1, Selecting::No); }))
            .on_action<input::MoveDown>(
                act([](MarkdownPreview& m) { m.move_vertically(1, Selecting::No); }))
            .on_action<ui::SelectLeft>(act([](MarkdownPreview& m) {
                // The selecting actions run the same model moves as the plain ones and differ in
                // the Selecting argument alone, so a change to a movement in the model reaches
                // both.
                m.move_horizontally(Direction::Backward, Selecting::Yes);
            }))
            .on_action<ui::SelectRight>(act([](MarkdownPreview& m) {
                m.move_horizontally(Direction::Forward, Selecting::Yes);
            }))
            .on_action<ui::SelectUp>(
                act([](MarkdownPreview& m) { m.move_vertically(-1, Selecting::Yes); }))
            .on_action<ui::SelectDown>(
                act([](MarkdownPreview& m) { m.move_vertically(1, Selecting::Yes); }))
            .on_action<input::MoveHome>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveEnd>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::No); }))
            .on_action<input::MoveToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::No); }))
            .on_action<input::SelectToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::Yes); }))
            .on_action<input::SelectToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::Yes); }))
            .on_action<input::MoveToStart>(act(
                [](MarkdownPreview& m) { m.move_to_document_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(Edge::End, Selecting::No); }))
            .on_action<input::SelectToStart>(act(
                [](MarkdownPreview& m) { m.move_to_document_edge(Edge::Start, Selecting::Yes); }))
            .on_action<input::SelectToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(Edge::End, Selecting::Yes); }))
            .on_action<input::MoveToPreviousWord>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Backward, Selecting::No); }))
            .on_action<input::MoveToNextWord>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Forward, Selecting::No); }))
            .on_action<input::SelectToPreviousWordStart>(act(
                [](MarkdownPreview& m) { m.move_by_word(Direction::Backward, Selecting::Yes); }))
            .on_action<input::SelectToNextWordEnd>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Forward, Selecting::Yes); }))
            .on_action<input::MovePageUp>(act([list = list_, page_line](MarkdownPreview& m) {
                // The viewport's height is asked of the list when the key is pressed, while the
                // line height is the one of this draw, 21 pixels at font size 16.
                m.move_by_page(Direction::Backward, Selecting::No, list.viewport_height(),
                               page_line);
            }))
            .on_action<input::MovePageDown>(act([list = list_, page_line](MarkdownPreview& m) {
                m.move_by_page(Direction::Forward, Selecting::No, list.viewport_height(),
                               page_line);
            }))
            .on_action<input::DeleteToPreviousWordStart>(
                act([](MarkdownPreview& m) { m.delete_by_word(Direction::Backward); }))
            .on_action<input::DeleteToNextWordEnd>(
                act([](MarkdownPreview& m) { m.delete_by_word(Direction::Forward); }))
            .on_action<input::DeleteToBeginningOfLine>(
                act([](MarkdownPreview& m) { m.delete_to_line_edge(Edge::Start); }))
            .on_action<input::DeleteToEndOfLine>(
                act([](MarkdownPreview& m) { m.delete_to_line_edge(Edge::End); }))
            .on_action<input::SelectAll>(act([](MarkdownPreview& m) { m.select_all(); }))
            .on_action<input::Undo>(act([](MarkdownPreview& m) { m.undo_redo(false); }))
            .on_action<input::Redo>(act([](MarkdownPreview& m) { m.undo_redo(true); }))
            .on_action<input::Escape>([weak, app](const input::Escape&, gui::ActionPropagation& p,
                                                  gui::Window& w, gui::App&) {
                // The find bar closes first, then a selection collapses; otherwise Escape is for
                // the handlers around the preview.
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    // There is no focus check as in act, so an Escape that bubbles up from the
                    // find bar's query closes the bar too. Collapsing goes to the head: with
                    // anchor 4 and head 9 the caret ends at 9.
                    if (v.model().find_open())
                        v.find_step(Step::Close, w, c);
                    else if (!v.model().selection().empty())
                        v.edit([](MarkdownPreview& m) { m.set_selection(m.head(), m.head()); }, c);
                    else
                        p.propagate();
                });
            })
            .on_action<input::Search>([weak, app](const input::Search&, gui::Window& w, gui::App&) {
                (void)weak.update(
                    *app, [&](PreviewView& v, gui::Context<PreviewView>& c) { v.open_find(w, c); });
            })
            .on_action<input::Copy>([weak, app](const input::Copy&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>&) {
                    // Copying changes nothing, so it reads the model directly instead of going
                    // through edit, and asks for no redraw.
                    std::string text = v.model().copy();
                    // An empty result leaves the clipboard's present content in place.
                    if (!text.empty())
                        write_clipboard(*app, std::move(text));
                });
            })
            .on_action<input::Cut>([weak, app](const input::Cut&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    std::string text;
                    // edit discards what its function returns, so the removed text comes out
                    // through the captured string.
                    v.edit([&](MarkdownPreview& m) { text = m.cut(); }, c);
                    if (!text.empty())
                        write_clipboard(*app, std::move(text));
                });
            })
            .on_action<input::Paste>([weak, app](const input::Paste&, gui::Window&, gui::App&) {
                // Read before the view is updated, so a clipboard without text costs no edit and
                // no redraw.
                auto item = read_clipboard(*app);
                if (!item)
                    return;
                std::string joined;
                bool any = false;
                // Text entries are joined with nothing between them: "ab" and "cd" are pasted as
                // "abcd", in a single edit. Entries of other kinds are skipped.
                for (const auto& entry : item->entries)
                    if (const auto* s = std::get_if<gui::ClipboardString>(&entry)) {
                        joined += s->text;
                        any = true;
                    }
                // The flag tells a clipboard without text, such as a lone image, from one whose
                // text is empty; the latter still goes to the model's paste.
                if (!any)
                    return;
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    v.edit([&](MarkdownPreview& m) { m.paste(joined); }, c);
                });
            });
    // Painted every frame the preview is drawn: the input method's side while the preview has
    // the focus, the pointer listeners of a drag wherever the pointer goes, and its autoscroll.
    root = std::move(root).child(
        gui::canvas(
            [](gui::Bounds<>, gui::Window&, gui::App&) {},
            [weak, focus = focus_, recording = drag_point_.has_value()](
                gui::Bounds<>, gui::Window& w, gui::App& a) {
                // Asked at paint time rather than taken from the context, so it reflects the focus
                // as the frame is painted.
                const bool focused = w.is_focused(focus);
                if (focused)
                    w.handle_input(focus, preview_input_handler(weak, a));
                // The listener tests no bounds, which is what lets a drag go on outside the rows.
                // Moves with no drag under way cost little, as drag_move returns at once.
                w.on_mouse_event([weak](const gui::PlatformInput& in, gui::DispatchPhase phase,
                                        gui::Window&, gui::App& app) {
                    // Acting in one phase keeps a single event from being handled twice on its way
                    // through the window.
                    if (phase != gui::DispatchPhase::Bubble)
                        return;
                    if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
                        // The button's value counts only when one is pressed. A move without the
                        // left button reaches drag_move as false and ends the drag, which covers a
                        // release that happened where no event arrived.
                        const bool left = move->has_pressed_button &&
                                          move->pressed_button == gui::MouseButton::Left;
                        (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                            v.drag_move(move->position, left, c);
                        });
                    } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in);
                               up && up->button == gui::MouseButton::Left) {
                        (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                            // Releases of other buttons are filtered out above, so a right click
                            // during a drag does not end it.
                            v.drag_release(up->position, c);
                        });
                    }
                });
                // The flag was captured when this frame was built. The first recorded move asks
                // for a redraw, and that redraw is the one that gets past this line.
                if (!recording)
                    return;
                // Settled now and carried into the deferred step, where false ends the drag.
                const bool live = focused && w.is_active();
                // After this frame: the step scrolls the list this frame laid out, and
                // its redraw brings the next step while the pointer stays in a zone.
                a.defer_to_next_turn([weak, live, window = w.id()](gui::App& app) {
                    // Stays false if the view is gone by then, and no further frame is requested.
                    bool scrolling = false;
                    (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                        scrolling = v.autoscroll_step(live, c);
                    });
                    // The window is carried as its id and looked up again, since it may have
                    // closed before the deferred turn; a null result is simply skipped.
                    if (gui::Window* win = gui::find_window(app, window); win && scrolling)
                        win->request_animation_frame();
                });
            })
            .absolute_fill());
    // Both are needed: the model says whether the bar is open, the view owns the query's editor
    // that the bar shows.
    if (m.find_open() && find_query_) {
        // The bar is built from the model's matches as they stand in this draw. The count is shown
        // once the query holds text, so an empty query shows none.
        auto bar =
            components::FindBar(
                *find_query_,
                [weak, app](components::FindBarAction action, gui::Window& w, gui::App&) {
                    (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                        // Whatever is neither Next nor Previous is treated as Close, so a new
                        // action added to the bar would need a case here.
                        v.find_step(action == components::FindBarAction::Next       ? Step::Next
                                    : action == components::FindBarAction::Previous ? Step::Previous
                                                                                    : Step::Close,
                                    w, c);
                    });
                })
                .current(m.current_match())
                .match_count(m.matches().size())
                .show_count(cx.app().read(*find_query_).text().len() > 0)
                .render(window, cx.app());
        // Above the rows, not over them: the rows start below the bar while it is open.
        root = std::move(root).child(gui::div()
                                         .flex_none()
                                         .w_full()
                                         .flex()
                                         .flex_row()
                                         .justify_end()
                                         .pt(gui::rems(2.5f))
                                         .pr(gui::rems(1))
                                         .pl(gui::rems(0.25f))
                                         .child(gui::div().w(gui::px(360)).child(std::move(bar))));
    }
    // Presses are listened for on this area alone, unlike moves and releases, so a click in the
    // find bar does not move the caret. The area takes the height the bar leaves. At a rem of 16
    // pixels the air above the rows is 44 pixels, or 8 with the bar open. The scrollbar works on
    // the same list state as the rows.
    root = std::move(root).child(
        gui::div()
            .id("markdown-document")
            .relative()
            .on_mouse_down(gui::MouseButton::Left,
                           [weak, app](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                               (void)weak.update(
                                   *app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                                       // The focus comes first: typing should go to the preview
                                       // after a click, and autoscroll_step ends any drag it finds
                                       // without the focus.
                                       w.focus(v.focus_);
                                       v.press(e.position, e.modifiers, e.click_count, c);
                                   });
                           })
            .flex_1()
            .min_h(gui::px(0))
            .w_full()
            // Room above the first row, less of it while the find bar stands there.
            .pt(gui::rems(m.find_open() ? 0.5f : 2.75f))
            .child(std::move(list))
            .child(components::scroll::scrollbar_layer(
                "scrollbar_layer", std::make_shared<components::scroll::ListScrollSource>(list_))));
    return root;
}

}  // namespace zephrin::markdown_preview

// The chat pane's element tree: the too-small notice, the start view with its sky, the
// transcript with its rows, the find bar, the folder chooser and the composer.

#include <algorithm>
#include <cmath>

#include "chat/composer/composer.h"
#include "chat/images/start_sky.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/panels/chat_panels.h"
#include "chat/pending/pending_strip.h"
#include "chat/transcript/transcript.h"
#include "chat/view/chat_actions.h"
#include "chat/view/chat_view.h"
#include "components/find_bar.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/input/action_registry.h"
#include "gui/input/keymap.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "simulator_view/simulator_picker.h"

namespace zephrin::chat {

namespace {

using composer::Composer;

// These limits are in rems and are multiplied by the window's rem size in render_size_probe. With
// a 16 px rem the chat needs 260 by 220 px to be shown, and it counts as short below a height of
// 500 px.
constexpr float kTooSmallWidth = 16.25f;
constexpr float kTooSmallHeight = 13.75f;
constexpr float kShortHeight = 31.25f;
constexpr float kColumnWidth = 47.5f;
// How long the start card takes to slide down once the chat is no longer new;
// render_collapse_spacer divides the elapsed time by it.
constexpr gui::Duration kCollapse = std::chrono::milliseconds(320);

// A block of the centred chat column: full width, at most 47.5 rem, centred.
gui::AnyElement centred(gui::AnyElement inner, float top_padding = 0.75f) {
    // The outer row carries the side padding and the inner box the width limit, so the padding
    // survives in a narrow pane. With a 16 px rem the inner box stops growing at 760 px, which the
    // row reaches at 784 px. Shrinking is off so that a crowded column does not squash the block.
    return gui::div()
        .w_full()
        .flex_shrink(0)
        .flex_row()
        .justify_center()
        .pl(gui::rems(0.75f))
        .pr(gui::rems(0.75f))
        .pt(gui::rems(top_padding))
        .child(gui::div().w_full().max_w(gui::rems(kColumnWidth)).child(std::move(inner)));
}

// One start choice under the empty chat's composer: its icon and label in grey.
gui::AnyElement start_choice_button(const gui::Entity<ChatView>& entity, StartChoice choice,
                                    std::string id, std::string label, std::string icon,
                                    gui::Window& window, gui::App& app) {
    // The click handler lives in the element tree, so it holds a weak handle: it does not keep the
    // chat view alive, and the result of an update on a view that is gone is dropped.
    gui::WeakEntity<ChatView> weak = entity.downgrade();
    return ui::ghost_button(std::move(id))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.375f))
                   .text_color(gui::rgb(role::muted_text))
                   .text_size(gui::abs_rems(0.8125f))
                   .child(ui::icon(std::move(icon), 14))
                   .child(gui::text(std::move(label))))
        .on_click([weak, choice](const gui::ClickEvent&, gui::Window&, gui::App& a) {
            (void)weak.update(
                a, [&](ChatView& v, gui::Context<ChatView>& cx) { v.choose_start(choice, cx); });
        })
        .render(window, app);
}

// The fields the chat view sets: an unchanged set leaves the composer alone.
bool same_props(const composer::ComposerProps& a, const composer::ComposerProps& b) {
    // std::tie builds a tuple of references, so the turn states are compared field by field
    // without copying. The references point into the two arguments, which outlive the comparison.
    auto turn = [](const composer::TurnState& t) {
        return std::tie(t.running, t.stopping, t.settings_changed, t.in_flight, t.undelivered,
                        t.permission_differs);
    };
    // update_composer_props calls set_props only when this returns false. A new field that the
    // view sets therefore has to be added here as well, or a change in that field alone will not
    // reach the composer.
    return a.harness == b.harness && turn(a.turn) == turn(b.turn) &&
           a.conversation_empty == b.conversation_empty &&
           a.folder_chooser_open == b.folder_chooser_open &&
           a.reconnect_visible == b.reconnect_visible && a.disconnected == b.disconnected &&
           a.send_available == b.send_available && a.send_note == b.send_note &&
           a.model_label == b.model_label && a.reasoning_label == b.reasoning_label &&
           a.reasoning_pending == b.reasoning_pending && a.reasoning_icon == b.reasoning_icon &&
           a.reasoning_tint == b.reasoning_tint && a.model_accent == b.model_accent &&
           a.open_chooser == b.open_chooser && a.picker_open == b.picker_open &&
           a.directory == b.directory && a.folder_enabled == b.folder_enabled &&
           a.pending == b.pending && a.pending_paused == b.pending_paused && a.idle == b.idle &&
           a.owner == b.owner && a.fresh == b.fresh && a.start_view == b.start_view &&
           a.tour_step == b.tour_step && a.connection_check == b.connection_check &&
           a.chat_short == b.chat_short && a.folder_opening == b.folder_opening &&
           a.folder_transition == b.folder_transition;
}

}  // namespace

// "More": a menu of the other things the tile can show, today the simulator.
gui::AnyElement ChatView::render_more_button(gui::Window& window, gui::Context<ChatView>& cx) {
    gui::WeakEntity<ChatView> weak = cx.weak_entity();
    return ui::ghost_button("start-more")
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.375f))
                   .text_color(gui::rgb(role::muted_text))
                   .text_size(gui::abs_rems(0.8125f))
                   .child(ui::icon("icons/more-1-line.svg", 14))
                   .child(gui::text("More")))
        .on_click([weak](const gui::ClickEvent& e, gui::Window& w, gui::App& a) {
            (void)weak.update(a, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                // The menu gets the point where the button was released, not a place derived from
                // the button's own bounds.
                v.open_more_menu(e.up.position, w, vcx);
            });
        })
        .render(window, cx.app());
}

// The row under the start view's composer: the chat's folder chip, then the choices that turn the
// empty chat's tile into a terminal, a browser page or a file. They open on this computer, so a
// chat on another machine keeps the row empty.
gui::AnyElement ChatView::render_start_choices(gui::Window& window, gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    auto row = gui::div()
                   .id("chat-start-choices")
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.125f))
                   .pt(gui::rems(0.25f))
                   .pl(gui::rems(0.25f))
                   .pr(gui::rems(0.25f));
    // The early return comes before the chip is built, so a chat with a machine id loses the
    // folder chip as well as the choices. The row itself stays in the card and still takes up its
    // top padding.
    if (machine_.id)
        return gui::AnyElement(std::move(row));
    gui::WeakEntity<ChatView> weak = cx.weak_entity();
    // The composer builds the chip, but the chip sits in this view's tree. The callback therefore
    // notifies the chat view, so that the row holding the chip is rendered again.
    auto chip = composer_.read(app).render_folder_chip(composer_.downgrade(), [weak](gui::App& a) {
        (void)weak.update(a, [](ChatView&, gui::Context<ChatView>& vcx) { vcx.notify(); });
    });
    // The choices keep to the right end; the chip takes what room they leave, up to its width.
    auto choices = gui::div().flex_row().flex_shrink(0).gap(gui::rems(0.125f));
    // An automatic left margin swallows the free space in the row, which pushes the choices to the
    // right end without a filler element between them and the chip.
    choices.style().layout.margin.left = gui::auto_length();
    const gui::Entity<ChatView> entity = cx.entity();
    return std::move(row)
        .child(std::move(chip))
        .child(
            std::move(choices)
                .child(start_choice_button(entity, StartChoice::Terminal, "start-terminal",
                                           "Terminal", "icons/terminal-box-fill.svg", window, app))
                .child(start_choice_button(entity, StartChoice::Browser, "start-browser", "Browser",
                                           "icons/world-2-fill.svg", window, app))
                .child(start_choice_button(entity, StartChoice::File, "start-file", "File",
                                           "icons/file-fill.svg", window, app))
                .child(render_more_button(window, cx)));
}

// The picker block in place of the composer: "Chat" back to the start view, then the picker.
gui::AnyElement ChatView::render_picker_block(gui::Window& window, gui::Context<ChatView>& cx) {
    gui::WeakEntity<ChatView> weak = cx.weak_entity();
    auto back =
        ui::ghost_button("back-to-chat")
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rems(0.375f))
                       .text_color(gui::rgb(role::muted_text))
                       .text_size(gui::abs_rems(0.8125f))
                       .child(gui::div().flex_none().child(ui::icon("icons/left-fill.svg", 14)))
                       .child(gui::text("Chat")))
            .on_click([weak](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                (void)weak.update(
                    a, [&](ChatView& v, gui::Context<ChatView>& vcx) { v.close_picker(w, vcx); });
            })
            .render(window, cx.app());
    // picker_ is dereferenced below without a test, so this may be called only while a picker
    // exists; render_bottom checks that first. The well has a fixed height, so the block does not
    // grow with what the picker lists.
    return gui::div()
        .id("chat-simulator-picker")
        .w_full()
        .flex_col()
        .gap(gui::rems(0.5f))
        .child(gui::div().flex_row().child(std::move(back)))
        .child(gui::div()
                   .w_full()
                   .h(gui::rems(16.25f))
                   .p(gui::rems(0.5f))
                   .rounded(gui::abs_rems(0.5f))
                   .bg(role::simulator_well)
                   .flex_col()
                   .child(gui::view(*picker_)));
}

// Runs at the start of each render, before the transcript is placed in the tree, and does nothing
// while the rem size is unchanged. The exact float comparison is enough because last_rem_size_ is
// a stored copy of the same value, not a computed one.
void ChatView::follow_rem_size(const gui::Window& window) {
    const float rem = window.rem_size();
    if (rem == last_rem_size_)
        return;
    // Every row is measured again at the new size; the reader stays on the same line.
    gui::ListOffset top = transcript_.logical_scroll_top();
    // The scroll position was read just above, before this call, so it still describes the rows at
    // their old heights; the scaling below depends on that.
    transcript_.remeasure();
    // A reader who follows the tail is taken to the new end. An open find bar turns that off,
    // since the reader is then at a match and must stay there.
    if (!find_.is_open() && *follow_tail_) {
        transcript_.scroll_to_end();
    } else if (last_rem_size_ > 0) {
        // The old size is the divisor below, so this branch needs it to be positive; without an
        // earlier size there is nothing to scale from.
        const size_t count = transcript_.item_count();
        top.item = std::min(top.item, count);
        // The offset inside the row grows with the text: 40 px into a row at a rem of 16 becomes
        // 50 px at a rem of 20. A position at or past the last row has no row to be inside of, so
        // its offset becomes 0.
        top.offset_in_item = top.item >= count ? 0 : top.offset_in_item * (rem / last_rem_size_);
        transcript_.scroll_to(top);
    }
    last_rem_size_ = rem;
}

// The composer follows the chat's turn and connection.
void ChatView::update_composer_props(gui::Context<ChatView>& cx) {
    // Runs on each render. It starts from a copy of the composer's present props, overwrites the
    // fields this view decides and leaves the others as the composer has them, then hands the set
    // back if it differs.
    gui::App& app = cx.app();
    const uint64_t owner = cx.entity().id().as_u64();
    const Conversation& c = controller_.conversation();
    composer_.update(app, [&](Composer& comp, gui::Context<Composer>& ccx) {
        composer::ComposerProps props = comp.props();
        props.harness = controller_.state().harness;
        // The stored permission mode counts too: Enter queues while it waits for the turn's end.
        props.turn = turn_state(app);
        props.conversation_empty = c.empty();
        // Until the first entry the composer shows whether the agent answers.
        props.connection_check.reset();
        // A wake check counts only while the conversation is empty and there is no error. A failed
        // check becomes NoResponse, any other state Waiting. It takes precedence over the
        // installing notice below, which is tried only if nothing was set here.
        if (const auto& check = transcript_view_.read(app).wake_check_row();
            check && c.empty() && !controller_.error())
            props.connection_check = check->second == WakeCheck::Failed
                                         ? tool_log::ConnectionCheck::NoResponse
                                         : tool_log::ConnectionCheck::Waiting;
        // A first start is slow while npm installs the adapter: the chat says so instead of
        // sitting silent.
        if (!props.connection_check && c.empty() && !controller_.error() &&
            controller_.installing_adapter() && controller_.phase().is(ChatPhase::Kind::Connecting))
            props.connection_check = tool_log::ConnectionCheck::Installing;
        props.folder_chooser_open = folder_.is_open();
        props.folder_input = folder_.input();
        props.folder_opening = folder_.opening();
        props.folder_transition = folder_.transition();
        props.chat_short = short_;
        // A chat that is disconnected without was_connected set still reports disconnected, but
        // offers no reconnect.
        props.reconnect_visible = controller_.phase().is(ChatPhase::Kind::Disconnected) &&
                                  controller_.phase().was_connected;
        props.disconnected = controller_.phase().is(ChatPhase::Kind::Disconnected);
        props.send_available = accepts_prompts();
        // A refusal is said while it is the chat's error: once that goes, so does the reason.
        if (submission_.refusal() && controller_.error() != submission_.refusal())
            submission_.refused(std::nullopt);
        props.send_note = send_note();
        choosers::fill_chip_props(*this, props);
        props.directory = controller_.state().directory;
        props.folder_enabled = FolderChooser::change_allowed(controller_);
        props.start_view = new_chat_;
        // The list is rebuilt from the outbox each time; without the clear, the prompts of the
        // last render would be added again. Prompts whose status is not Queued are left out, so
        // three pending prompts of which one has another status give two entries here.
        props.pending.clear();
        for (const agent::PendingPrompt& p : controller_.outbox().pending) {
            if (p.status.kind == agent::PromptStatus::Kind::Queued)
                props.pending.push_back({p.prompt.id, p.prompt.text, p.prompt.images});
        }
        props.pending_paused = controller_.outbox().paused;
        props.idle = controller_.idle();
        props.owner = owner;
        // Since this runs on each render, the comparison spares the composer a set_props call when
        // nothing has changed.
        if (!same_props(props, comp.props()))
            comp.set_props(std::move(props), ccx);
    });
}

// A paint-only canvas over the pane: the pane's size decides whether the chat fits at all and
// whether its toolbar folds away.
gui::AnyElement ChatView::render_size_probe(gui::Window& window, gui::Context<ChatView>& cx) {
    // The size is known only once layout has run, after this render has already chosen its tree.
    // The first callback therefore stores what it measured and asks for another render; the second
    // paints nothing. The pane's top edge is written on each run through the cell in
    // bottom_cells_, which render_chat_bottom is given too.
    return gui::canvas(
               [entity = cx.entity(), rem = window.rem_size(),
                content_top = bottom_cells_.content_top](gui::Bounds<> bounds, gui::Window& w,
                                                         gui::App& a) {
                   *content_top = bounds.origin.y;
                   // Either dimension alone is enough to make the pane too small. The comparison
                   // is strict, so with a 16 px rem a pane of exactly 260 by 220 px still shows
                   // the chat.
                   const bool small = bounds.size.width < kTooSmallWidth * rem ||
                                      bounds.size.height < kTooSmallHeight * rem;
                   const bool low = bounds.size.height < kShortHeight * rem;
                   a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                       // Notifying only on a change is what ends the cycle: an unconditional
                       // notify here would make each layout ask for a further render.
                       if (v.too_small_ == small && v.short_ == low)
                           return;
                       // Crossing the limit in either direction swaps the notice and the composer,
                       // so the element that had focus may leave the tree. Focus is put back only
                       // if this pane held it; otherwise resizing would take it from another pane.
                       const bool focused = w.contains_focused(v.focus_handle_);
                       const bool refocus = focused && v.too_small_ != small;
                       v.too_small_ = small;
                       v.short_ = low;
                       if (refocus)
                           v.focus_input(w, a);
                       vcx.notify();
                   });
               },
               [](gui::Bounds<>, gui::Window&, gui::App&) {})
        .absolute_fill();
}

// The pane's own actions: select-all, find, Escape and the folder chooser's key.
gui::Div ChatView::with_pane_actions(gui::Div root, const gui::Entity<ChatView>& entity) {
    // Capture handlers see an action on its way down to the focused element, the others on its way
    // back up. An action that a handler does not want must be passed on with propagate(), or the
    // element after it never gets it.
    return choosers::with_chooser_actions(std::move(root), entity)
        .capture_action<input::SelectAll>([entity](const input::SelectAll&,
                                                   gui::ActionPropagation& p, gui::Window& w,
                                                   gui::App& a) {
            // With nothing typed, select-all reaches for the transcript instead.
            a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                const auto& input = v.composer().read(a).input();
                // With the empty input focused, the transcript is selected. With text typed, or
                // with focus elsewhere, the action goes on: the input can select its own text, and
                // what nobody below takes reaches the handler that follows, which selects the
                // transcript.
                if (input.read(a).is_focused(w) && v.composer_text(a).empty())
                    v.select_all_transcript(w, vcx);
                else
                    p.propagate();
            });
        })
        .on_action<input::SelectAll>(
            [entity](const input::SelectAll&, gui::Window& w, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                    v.select_all_transcript(w, vcx);
                });
            })
        .capture_action<input::Search>([entity](const input::Search&, gui::Window& w, gui::App& a) {
            // Find is taken in the capture phase, so it opens the transcript's find bar before a
            // focused input inside the pane sees the action.
            a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                TranscriptFind::open(v, w, vcx);
            });
        })
        .on_action<input::Escape>(
            [entity](const input::Escape&, gui::ActionPropagation& p, gui::Window& w, gui::App& a) {
                // handle_escape reports whether it had a use for the key. If not, the action goes
                // on to the elements around the chat.
                const bool taken = a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                    return v.handle_escape(w, vcx);
                });
                if (!taken)
                    p.propagate();
            })
        .on_action<::chat::OpenFolderSelector>(
            [entity](const ::chat::OpenFolderSelector&, gui::Window& w, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                    // The same key opens and closes the chooser, depending on its present state.
                    if (v.folder_.is_open())
                        FolderChooser::close(v, w, vcx);
                    else
                        FolderChooser::open(v, w, vcx);
                });
            });
}

// The find bar over the transcript, while it is open.
std::optional<gui::AnyElement> ChatView::render_find_bar(gui::Window& window,
                                                         gui::Context<ChatView>& cx) {
    // A null search means that find is closed. This test also guards the dereference of
    // find_.input() below.
    const components::text::TextSearch* search = find_.search(cx.app());
    if (!search)
        return std::nullopt;
    // The bar reports button presses through one callback, which turns them into TranscriptFind
    // calls on the view. The match count stays hidden while the query is empty, so an untouched
    // bar does not claim that there are no matches.
    auto bar =
        components::FindBar(
            *find_.input(),
            [entity = cx.entity()](components::FindBarAction action, gui::Window& w, gui::App& a) {
                a.update(entity, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                    switch (action) {
                        case components::FindBarAction::Close:
                            TranscriptFind::close(v, w, vcx);
                            break;
                        case components::FindBarAction::Next:
                            TranscriptFind::step(v, TranscriptFind::Step::Next, vcx);
                            break;
                        case components::FindBarAction::Previous:
                            TranscriptFind::step(v, TranscriptFind::Step::Previous, vcx);
                            break;
                    }
                });
            })
            .current(search->current)
            .match_count(search->matches.size())
            .show_count(!search->query.empty())
            .render(window, cx.app());
    return gui::div()
        .w_full()
        .flex_shrink(0)
        .flex_row()
        .justify_end()
        .pr(gui::rems(0.75f))
        .pb(gui::rems(0.75f))
        .pl(gui::rems(0.75f))
        .child(std::move(bar));
}

// The bottom column: the chat's panels, then the folder chooser above the composer (in the start
// card while the chat is new), or the simulator picker in the composer's place.
gui::AnyElement ChatView::render_bottom(gui::Window& window, gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    auto bottom = gui::div().w_full().min_h(gui::px(0)).relative().flex_col();
    // The start card keeps its full height. Below a transcript the column may shrink, and a strip
    // 0.75 rem high in the window's background colour lies along its lower edge; being absolute,
    // the strip takes no room from the blocks added after it.
    if (new_chat_)
        bottom = std::move(bottom).flex_shrink(0);
    else
        bottom = std::move(bottom).child(gui::div()
                                             .absolute()
                                             .left(gui::px(0))
                                             .right(gui::px(0))
                                             .bottom(gui::px(0))
                                             .h(gui::rems(0.75f))
                                             .bg(gui::rgb(role::window_background)));
    // The gap is added only together with panels, so a chat without them has no stray space above
    // the composer.
    if (auto panels = panels::render_chat_panels(*this, cx.entity(), window, app);
        !panels.empty()) {
        bottom = std::move(bottom).children(std::move(panels));
        bottom = std::move(bottom).child(gui::div().h(gui::rems(0.5f)).flex_shrink(0));
    }
    std::optional<gui::AnyElement> activity;
    if (auto panel = render_activity(window, cx))
        activity = centred(std::move(*panel), 0.f);
    // The picker replaces everything render_chat_bottom would add: the activity block, the
    // composer and the start choices. The panels added above remain.
    if (picker_)
        return std::move(bottom).child(centred(render_picker_block(window, cx), 0.75f));
    // An open folder chooser sits directly above the card, so the card drops its own top padding
    // then. In a chat that is no longer new the padding is 0 as well.
    const bool top_gap = new_chat_ && !folder_.is_open();
    gui::AnyElement composer_area = gui::view(composer_);
    // Composer and start choices share one rounded card here; later the composer view is used
    // bare. The wrapper takes the element over before composer_area is assigned again.
    if (new_chat_) {
        composer_area = gui::div()
                            .id("chat-start-card")
                            .w_full()
                            .flex_col()
                            .relative()
                            .p(gui::rems(0.25f))
                            .rounded(gui::abs_rems(1.f))
                            .bg(gui::rgb(role::deep_surface))
                            .child(std::move(composer_area))
                            .child(render_start_choices(window, cx));
    }
    // The callback lets render_chat_bottom put the list it builds into the same centred column as
    // the composer, so that their edges line up.
    return std::move(bottom).child(composer::render_chat_bottom(
        composer_, std::move(activity), centred(std::move(composer_area), top_gap ? 0.75f : 0.f),
        [](gui::AnyElement list) { return centred(std::move(list), 0.f); }, bottom_cells_, window,
        app));
}

// The collapse spacer: the start card sits mid-pane and slides down after the first message.
gui::AnyElement ChatView::render_collapse_spacer(gui::Window& window, gui::App& app) {
    // f is the part of the start position that is left: 1 while the chat is new, 0 once it has
    // settled.
    float f = new_chat_ ? 1.f : 0.f;
    if (!new_chat_ && start_collapse_) {
        // The elapsed time is clamped, so a late frame ends the slide at 1 instead of
        // overshooting.
        const float t = std::clamp(
            std::chrono::duration<float>(app.dispatcher().now() - *start_collapse_).count() /
                std::chrono::duration<float>(kCollapse).count(),
            0.f, 1.f);
        // The cubic makes the card move fast at first and settle gently: halfway, at 160 ms, f is
        // already down to 0.125.
        f = std::pow(1.f - t, 3.f);
        // Nothing else drives the slide, so each frame asks for the next. At the end the start
        // time is cleared, which stops the requests and lets later renders skip this branch.
        if (t < 1.f)
            window.request_animation_frame();
        else
            start_collapse_.reset();
    }
    // Next to a sibling with a grow factor of 1, f / (2 - f) gives the spacer f / 2 of the free
    // height. A new chat gets half, which places the card in the middle; an f of 0.125 gets a
    // sixteenth. As f never exceeds 1, the divisor stays at 1 or above.
    return gui::div()
        .w_full()
        .flex_col()
        .flex_shrink(0)
        .flex_basis(gui::length(gui::px(0)))
        .flex_grow(f / (2.f - f))
        .min_h(gui::rems(picker_ ? 0.f : f * 0.75f));
}

// The start view's sky behind the empty chat.
gui::AnyElement ChatView::render_sky() const {
    // The tint is copied so that the paint callback needs no access to the view.
    const uint32_t tint = sky_tint_;
    return gui::canvas([](gui::Bounds<>, gui::Window&, gui::App&) {},
                       [tint](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
                           // The image is laid out for the whole window, so the mask keeps it
                           // inside this pane. Each push needs its pop, or the mask would also cut
                           // whatever is painted next.
                           w.push_content_mask(bounds);
                           gui::ImagePrimitive image;
                           // Only the part of the sky the window can show is made.
                           const gui::Size<> viewport = w.viewport_size();
                           // Crop and bounds follow from the viewport, not from the pane. Moving
                           // or resizing the pane therefore uncovers another part of the sky
                           // instead of stretching it.
                           const SkyCrop crop = sky_crop(viewport);
                           image.bounds = sky_crop_bounds(viewport, crop);
                           image.image = sky_image(tint, crop);
                           w.scene().paint_image(std::move(image));
                           w.pop_content_mask();
                       })
        .absolute_fill();
}

// State is brought up to date before elements are built. push_transcript_state comes ahead of
// update_composer_props because the latter reads the wake check from the transcript view. The tree
// is then the notice or the full chat, depending on flags the size probe set after an earlier
// layout.
gui::AnyElement ChatView::render(gui::Window& window, gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    auto entity = cx.entity();
    follow_rem_size(window);
    push_transcript_state(cx);
    update_composer_props(cx);

    auto root = gui::div()
                    .id("chat-pane")
                    .key_context("Chat")
                    .track_focus(focus_handle_)
                    .relative()
                    .size_full()
                    .font_family("Geist")
                    .on_mouse_down(gui::MouseButton::Left, [entity](const gui::MouseDownEvent&,
                                                                    gui::Window& w, gui::App& a) {
                        // A left press that reaches the pane puts the cursor in the input, so the
                        // user can type after clicking anywhere in the chat.
                        a.update(entity, [&](ChatView& v, gui::Context<ChatView>&) {
                            v.focus_input(w, a);
                        });
                    });
    // Built before the branch because both trees need it. Without the probe in the notice, nothing
    // here would measure the pane again and the notice would stay after the pane has grown.
    gui::AnyElement probe = render_size_probe(window, cx);
    if (too_small_) {
        return std::move(root)
            .flex_col()
            .items_center()
            .pt(gui::rems(1.875f))
            .text_size(gui::abs_rems(0.84375f))
            .text_color(gui::rgb(role::muted_text))
            .child(gui::div()
                       .w_full()
                       .p_x(gui::rems(0.75f))
                       .flex_row()
                       .justify_center()
                       .child(gui::text(chat_texts::kTooSmall)))
            .child(std::move(probe));
    }
    // The pane actions are attached only to the full chat; under the notice, keys such as the one
    // for the folder chooser have no handler on this root.
    root = with_pane_actions(std::move(root), entity).flex_col().items_center();

    std::vector<gui::AnyElement> children;
    children.push_back(gui::div().w_full().h(gui::rems(1.875f)).flex_shrink(0));
    if (auto bar = render_find_bar(window, cx))
        children.push_back(std::move(*bar));
    // A new chat has no transcript to show, so an empty block with the same role takes the free
    // height above the composer. It balances the collapse spacer below, which is how the start
    // card ends up in the middle.
    if (!new_chat_)
        children.push_back(gui::view(transcript_view_));
    else
        children.push_back(gui::div().w_full().flex_1().min_h(gui::px(0)));
    children.push_back(render_bottom(window, cx));
    children.push_back(render_collapse_spacer(window, app));
    // The probe fills the root absolutely, so its place in this list does not shift the column.
    children.push_back(std::move(probe));
    if (more_menu_)
        children.push_back(gui::view(*more_menu_));
    root = std::move(root).children(std::move(children));

    // The sky is added first so that it lies behind the chat. The popups and the annotation editor
    // come after the root as its siblings, which places them over the chat and outside the root's
    // key context and mouse handler.
    auto wrapper = gui::div().relative().size_full();
    if (new_chat_)
        wrapper = std::move(wrapper).child(render_sky());
    return std::move(wrapper)
        .child(std::move(root))
        .child(choosers::render_popups(*this))
        .child(image_annotation::render_annotation_editor_overlay(window, app));
}

void register_chat_pane_actions(gui::App& app) {
    // The static initialiser runs once per process, however often this function is called, so the
    // action types are registered a single time. The composer's, the chooser's and the key
    // bindings below are set up on each call.
    static const bool registered = [] {
        gui::register_action<::chat::OpenFolderSelector>();
        gui::register_action<::chat::SimulateMissingFolder>();
        gui::register_action<::chat::SimulateFailure>(
            {.build = gui::refuse_json_builder<::chat::SimulateFailure>(),
             .documentation = "Makes the focused chat start again and fail this way once."});
        gui::register_action<::chat::ToggleMissingHarness>(
            {.build = gui::refuse_json_builder<::chat::ToggleMissingHarness>()});
        return true;
    }();
    (void)registered;
    composer::composer_key_bindings(app);
    choosers::register_chooser_actions(app);
    // Both bindings apply in the "Chat" key context, the one render() gives the root; the two
    // names must stay equal or the keys stop reaching the handlers in with_pane_actions.
    app.default_global<gui::Keymap>().add_bindings({
        gui::KeyBinding("cmd-a", input::SelectAll{}, "Chat"),
        gui::KeyBinding("cmd-/", ::chat::OpenFolderSelector{}, "Chat"),
    });
}

}  // namespace zephrin::chat

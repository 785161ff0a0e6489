// The activity panel's sheet: the header with its summary and clock, the unfolding list with the
// goal bar, the agent, command and failure rows, and the group of finished agents; the panel
// fades in and out and keeps its last header on screen while it fades.

#include "chat/activity/activity_panel.h"

#include <cmath>

#include "components/button/button.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

using components::theme::transition_progress;
using components::theme::transition_reversed_start;
using components::theme::transition_running;

// A flag's transition progress, asking for frames while it runs.
float progress_of(bool open, const std::optional<gui::TimePoint>& start, gui::TimePoint now,
                  gui::Window& window) {
    // A flag without a start time has not been toggled yet, so it counts as fully closed whatever
    // `open` says. Callers set the time and the flag together to keep this true.
    if (!start)
        return 0.f;
    // Another frame is requested only while the transition runs, so a settled panel causes no
    // further redraws. Without the request the animation would stop at whatever step the last
    // render drew.
    if (transition_running(*start, now))
        window.request_animation_frame();
    return transition_progress(open, *start, now);
}

gui::AnyElement chevron(float turns) {
    return activity_tinted_icon("icons/right-line.svg", role::faded_text, turns);
}

// Lays out icon, title, detail, clock and chevron in one clickable line. `list_progress` runs from
// 0 (list folded) to 1 (unfolded) and drives both the detail's opacity and the chevron's angle, so
// the two stay in step with the list itself.
gui::AnyElement render_header(const ActivitySummary& summary, float list_progress,
                              const ActivityHandlers& handlers, gui::Window& window,
                              gui::App& app) {
    std::vector<gui::AnyElement> children;
    children.push_back(activity_icon(summary.icon, window, app));
    children.push_back(gui::div()
                           .flex_shrink(0)
                           .whitespace_nowrap()
                           .text_color(gui::rgb(role::text))
                           .font_weight(gui::FontWeight::Medium)
                           .child(gui::text(summary.title)));
    // The detail fades out as the list unfolds: at a list progress of 0.4 it has opacity 0.6. At 1
    // it is not built at all, and the spacer takes its place.
    if (summary.detail && list_progress < 1.f) {
        // A zero basis and zero minimum width let this box shrink below the natural width of its
        // text. Only then can the inner text be truncated instead of pushing the clock and chevron
        // out of the line.
        auto detail = gui::div()
                          .flex_row()
                          .items_center()
                          .flex_grow(1)
                          .flex_shrink(1)
                          .flex_basis(gui::length(gui::fraction(0.f)))
                          .min_w(gui::px(0))
                          .gap(gui::rems(0.375f))
                          .opacity(1.f - list_progress)
                          .text_color(role::faded_text);
        if (!summary.detail->label.empty())
            detail = std::move(detail).child(gui::div()
                                                 .flex_shrink(0)
                                                 .whitespace_nowrap()
                                                 .text_color(gui::rgb(role::muted_text))
                                                 .child(gui::text(summary.detail->label)));
        auto text = gui::div().min_w(gui::px(0)).overflow_hidden().whitespace_nowrap().truncate();
        if (summary.detail->monospace)
            text = std::move(text).font_family("Geist Mono").text_size(gui::abs_px(12));
        detail = std::move(detail).child(std::move(text).child(gui::text(summary.detail->text)));
        children.push_back(std::move(detail));
    } else {
        // Fills the stretch the detail would take, so that the clock and chevron stay at the right
        // end.
        children.push_back(activity_spacer());
    }
    if (summary.elapsed) {
        gui::TextStyleRefinement figures;
        // Tabular figures give the digits equal widths, so the text before the clock does not
        // shift as the seconds change.
        figures.font_features = std::vector<std::string>{"tnum"};
        children.push_back(gui::div()
                               .flex_shrink(0)
                               .whitespace_nowrap()
                               .text_size(gui::abs_px(12.5f))
                               .text_color(role::faded_text)
                               .text_style(figures)
                               .child(gui::text(*summary.elapsed)));
    }
    // The angle goes from 0.75 turns when folded through 0.5 at the halfway point to 0.25 when
    // unfolded, which is half a turn in all.
    children.push_back(chevron(0.75f - 0.5f * list_progress));
    auto button = ui::ghost_button("chat-activity")
                      .style([](gui::Div d) {
                          return std::move(d)
                              .w_full()
                              .h(gui::rems(2.f))
                              .rounded(gui::abs_rems(0.5f))
                              .pl(gui::rems(0.5f))
                              .pr(gui::rems(0.5f))
                              .flex_row()
                              .items_center()
                              .justify_start()
                              .gap(gui::rems(0.5f))
                              .text_size(gui::abs_rems(0.78125f));
                      })
                      .on_click([update = handlers.update](const gui::ClickEvent&, gui::Window& w,
                                                           gui::App& a) {
                          w.stop_propagation();
                          if (!update)
                              return;
                          // The instant is read at the click, not taken from the render that built
                          // the button, which may lie well in the past. The callback below
                          // captures it by reference, so `update` has to run the callback before
                          // it returns.
                          const gui::TimePoint now = a.dispatcher().now();
                          update(a, [&](ActivityState& s) {
                              toggle_activity_transition(s.list_open, s.list_toggled, now);
                          });
                      });
    for (auto& child : children)
        button = std::move(button).child(std::move(child));
    return std::move(button).render(window, app);
}

// A completed goal gets the check icon and no status text; any other status, including one
// `goal_status` does not recognise, keeps the goal icon and shows its label.
gui::AnyElement render_goal_bar(const Goal& goal, const ActivityChat& chat,
                                const ActivityHandlers& handlers, gui::Window& window,
                                gui::App& app) {
    const bool complete = goal_status(goal.status) == GoalStatus::Complete;
    auto row =
        activity_row("activity-goal")
            .child(activity_icon(complete ? ActivityIcon::Check : ActivityIcon::Goal, window, app))
            .child(activity_label(goal.objective, false))
            .child(complete ? activity_spacer() : activity_detail(goal_status_label(goal)));
    std::optional<gui::AnyElement> control;
    // Without an offer to clear, `control` stays empty and the row end gets no button. A click
    // with no `clear_goal` handler set does nothing.
    if (chat.goal_clear_offered) {
        control = activity_icon_button(
            "chat-goal-clear", "icons/close-line.svg", false,
            [clear = handlers.clear_goal](gui::Window& w, gui::App& a) {
                if (clear)
                    clear(w, a);
            },
            std::string("Clear goal"), !chat.can_send_now, window, app);
    }
    return std::move(row).child(activity_row_end("activity-goal", std::move(control)));
}

// The row's element ids and the dismissal are keyed by `work.name`, so two failures with the same
// name would share both. Dismissing only adds that name to the state; the conversation is left as
// it is.
gui::AnyElement render_failure_row(const FinishedWork& work, const ActivityHandlers& handlers,
                                   gui::Window& window, gui::App& app) {
    const std::string name = "activity-failed-" + work.name;
    // Whitespace is collapsed before the cut, so line breaks and indentation do not use up the 160
    // graphemes. A failure without a summary gets an empty detail.
    std::string summary = work.summary
                              ? ui::truncate_graphemes(collapse_whitespace(*work.summary), 160)
                              : std::string();
    // The name is copied into the handler because `work` is a reference into this render's
    // content, which is gone by the time of a click.
    auto dismiss = activity_icon_button(
        "activity-dismiss-" + work.name, "icons/close-line.svg", false,
        [update = handlers.update, id = work.name](gui::Window&, gui::App& a) {
            if (update)
                update(a, [&](ActivityState& s) { s.dismissed.insert(id); });
        },
        std::nullopt, false, window, app);
    return activity_row(name)
        .child(activity_icon(ActivityIcon::Error, window, app))
        .child(activity_mono_label(first_activity_line(work.label), true))
        .child(activity_detail(std::move(summary)))
        .child(activity_row_end(name, std::move(dismiss)));
}

// Rows come in a fixed order: goal, active agents, commands, failures, then finished agents. The
// agents are split by `child_active`, and each group keeps the order it has in `content.children`.
gui::AnyElement render_activity_list(ActivityState& state, const ActivityContent& content,
                                     const ActivityChat& chat, const ActivityHandlers& handlers,
                                     gui::Window& window, gui::App& app) {
    std::vector<const agent::Child*> active;
    std::vector<const agent::Child*> finished;
    for (const agent::Child* child : content.children)
        (child_active(child->status) ? active : finished).push_back(child);

    std::vector<gui::AnyElement> rows;
    if (content.goal)
        rows.push_back(render_goal_bar(*content.goal, chat, handlers, window, app));
    for (const agent::Child* child : active)
        rows.push_back(render_activity_agent_row(state, *child, chat, handlers, window, app));
    for (const ActivityCommand& command : content.commands)
        rows.push_back(
            render_activity_command_row(state, command, chat.stale, handlers, window, app));
    for (const FinishedWork& work : content.finished)
        rows.push_back(render_failure_row(work, handlers, window, app));
    // With no agent active, the finished ones are listed directly, without a group header. Once at
    // least one is active they move behind the "N finished" fold: one running and three finished
    // agents give one agent row and a "3 finished" line.
    if (active.empty()) {
        for (const agent::Child* child : finished)
            rows.push_back(render_activity_agent_row(state, *child, chat, handlers, window, app));
    } else if (!finished.empty()) {
        const gui::TimePoint now = app.dispatcher().now();
        // This fold has its own flag and start time, so it moves independently of the list's. The
        // same `g` turns the chevron by up to a quarter turn and sets the group's opacity.
        const float g = progress_of(state.finished_open, state.finished_toggled, now, window);
        auto header =
            ui::ghost_button("activity-finished")
                .style([](gui::Div d) {
                    return std::move(d)
                        .w_full()
                        .flex_shrink(0)
                        .flex_row()
                        .items_center()
                        .gap(gui::rems(0.5f))
                        .text_size(gui::abs_rems(0.75f));
                })
                .child(chevron(0.25f * g))
                .child(gui::div()
                           .text_color(gui::rgb(role::muted_text))
                           .child(gui::text(std::to_string(finished.size()) + " finished")))
                .on_click([update = handlers.update](const gui::ClickEvent&, gui::Window& w,
                                                     gui::App& a) {
                    w.stop_propagation();
                    if (!update)
                        return;
                    const gui::TimePoint t = a.dispatcher().now();
                    update(a, [&](ActivityState& s) {
                        toggle_activity_transition(s.finished_open, s.finished_toggled, t);
                    });
                });
        rows.push_back(std::move(header).render(window, app));
        // The rows are also built while the group is folding, since `g` is still above 0 then, and
        // are dropped when it reaches 0. Testing `finished_open` instead would make them vanish at
        // the click, without a fade.
        if (state.finished_toggled && g > 0.f) {
            std::vector<gui::AnyElement> group;
            for (const agent::Child* child : finished)
                group.push_back(
                    render_activity_agent_row(state, *child, chat, handlers, window, app));
            rows.push_back(gui::div()
                               .id("activity-finished-rows")
                               .flex_col()
                               .w_full()
                               .flex_shrink(0)
                               .opacity(g)
                               .children(std::move(group)));
        }
    }
    // The elements are rebuilt on every render, so the scroll handle lives in the state. The list
    // grows with its rows up to 22.5 rem and scrolls beyond that.
    return gui::div()
        .id("chat-activity-list")
        .flex_col()
        .w_full()
        .max_h(gui::rems(22.5f))
        .overflow_y_scroll()
        .track_scroll(state.list_scroll)
        .p_x(gui::rems(0.25f))
        .pb(gui::rems(0.25f))
        .children(std::move(rows));
}

// Absolutely positioned over the whole sheet, so it takes no room in the column. The highlight is
// inset by 0.75 rem on both sides, the same figure as the corner radius, which keeps it on the
// straight part of the top edge.
gui::AnyElement sheet_backdrop() {
    // The sheet's dark fill with a faint edge and a faint highlight along its top.
    return gui::div()
        .absolute()
        .inset(gui::px(0))
        .rounded(gui::abs_rems(0.75f))
        .bg(role::sheet_background)
        .border(1.f)
        .border_color(role::hairline)
        .child(gui::div()
                   .absolute()
                   .top(gui::px(0))
                   .left(gui::rems(0.75f))
                   .right(gui::rems(0.75f))
                   .h(gui::px(1))
                   .bg(role::sheet_sheen));
}

}  // namespace

// Flips a fold flag together with the start time of its transition; the two have to change as a
// pair, because `progress_of` reads both.
void toggle_activity_transition(bool& open, std::optional<gui::TimePoint>& toggled,
                                gui::TimePoint now) {
    // The first toggle opens and starts from `now`, as there is no earlier movement to reverse.
    if (!toggled) {
        toggled = now;
        open = true;
        return;
    }
    // The new start is derived from the old one instead of being `now`, so that a click in
    // mid-transition turns back from the current position without a jump.
    toggled = transition_reversed_start(*toggled, now);
    open = !open;
}

// The same toggling for a single row, keyed by child id or command name. A row without an entry
// counts as folded, so its first toggle creates one that is already unfolded.
void toggle_activity_row(ActivityState& state, const std::string& key, gui::TimePoint now) {
    auto it = state.expanded_rows.find(key);
    if (it == state.expanded_rows.end()) {
        state.expanded_rows[key] = ActivityFold{true, now};
        return;
    }
    ActivityFold& fold = it->second;
    fold.expanded = !fold.expanded;
    // An entry may exist without a start time; there is nothing to reverse then, and the
    // transition begins at `now`.
    fold.toggled = fold.toggled ? transition_reversed_start(*fold.toggled, now) : now;
}

// Besides building the element this advances the state: `shown` follows whether there is content,
// and `shown_changed` times the fade. When the last content goes, the header fades for
// `kActivityTransition`, then the state is reset and nothing is drawn until content returns.
ActivityPanel render_activity_panel(ActivityState& state, const Conversation& conversation,
                                    const ActivityChat& chat, const ActivityHandlers& handlers,
                                    gui::Window& window, gui::App& app) {
    ActivityPanel out;
    const gui::TimePoint now = app.dispatcher().now();
    ActivityContent content = gather_activity(conversation, state, chat.local);
    const bool has_content = content.has_content();

    // The panel's fade, reversed from where it is when the content comes or goes mid-way.
    if (!state.shown_changed) {
        // Nothing is shown and nothing is fading, so the state stays untouched.
        if (!has_content)
            return out;
        state.shown_changed = now;
        state.shown = true;
    } else if (state.shown != has_content) {
        state.shown_changed = transition_reversed_start(*state.shown_changed, now);
        state.shown = has_content;
    }
    if (!state.shown && now - *state.shown_changed >= kActivityTransition &&
        now >= *state.shown_changed) {
        // The fade-out is over. Dropping the start time brings the state back to not yet shown, so
        // new content fades in from the beginning, and the list is folded again for that next
        // appearance.
        state.shown_changed.reset();
        state.list_toggled.reset();
        state.list_open = false;
        state.summary.reset();
        clear_activity(state);
        return out;
    }
    // Computed after the changes above, so that a fade begun in this very render already counts
    // and asks for its next frame.
    const float p = progress_of(state.shown, state.shown_changed, now, window);

    // The output task reads while an agent or a command runs.
    const bool running = !content.commands.empty() ||
                         std::any_of(content.children.begin(), content.children.end(),
                                     [](const agent::Child* c) { return child_active(c->status); });
    // This only signals the wish; starting the task is left to the caller. When just a goal,
    // failures or finished agents remain, polling stops and the tails read so far are dropped.
    if (running)
        out.wants_output_task = true;
    else
        clear_activity(state);

    // While the panel fades out there is no content to summarise, so the previous header is left
    // in place and drawn again.
    if (has_content)
        state.summary = activity_summary(content, state, chat.folder, chat.stale, now);
    if (!state.summary)
        return out;

    const float l = progress_of(state.list_open, state.list_toggled, now, window);
    auto sheet = gui::div()
                     .flex_col()
                     .relative()
                     .w_full()
                     .child(sheet_backdrop())
                     .child(render_header(*state.summary, l, handlers, window, app));
    // During the fade-out the content is already gone, so only the header is drawn even if the
    // list was open. A fully folded list is not built at all.
    if (has_content && l > 0.f)
        sheet = std::move(sheet).child(gui::div().w_full().opacity(l).child(
            render_activity_list(state, content, chat, handlers, window, app)));

    // The negative bottom margin grows with the fade and draws whatever follows up under the
    // panel: -0.4375 rem at half progress, -0.875 rem at the end. Tying it to `p` avoids a sudden
    // shift of the layout.
    auto panel = gui::div()
                     .id("chat-activity")
                     .flex_shrink(0)
                     .ml(gui::rems(1.f))
                     .mr(gui::rems(1.f))
                     .mb(gui::rems(-0.875f * p))
                     .opacity(p);
    // At zero progress, as in the first render after content appears, the panel is an empty box;
    // the frame requested for the fade then brings in the sheet.
    if (p > 0.f)
        panel = std::move(panel).child(std::move(sheet));
    out.element = std::move(panel);
    return out;
}

}  // namespace zephrin::chat

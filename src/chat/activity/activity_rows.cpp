// The activity list's rows: one per sub-agent (its current step, or once finished the first line
// of its answer, unfolding to its earlier steps or the whole answer) and one per background
// command (its first line, the local address it printed, and on hover the output and stop
// controls, unfolding to the whole command), with the small builders they share.

#include <algorithm>
#include <cmath>

#include "chat/activity/activity_panel.h"
#include "common/actions.h"
#include "components/button/button.h"
#include "components/spinner.h"
#include "components/text/text_view.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "components/ui/working_title.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

using components::theme::transition_progress;
using components::theme::transition_running;

// What a still icon needs: an asset path, which is a literal and so outlives the struct, and a
// packed colour that `activity_icon` passes through `gui::rgb`.
struct IconLook {
    const char* path;
    uint32_t color;
};

IconLook icon_look(ActivityIcon icon) {
    switch (icon) {
        case ActivityIcon::Clock:
            return {"icons/time-fill.svg", role::muted_text};
        case ActivityIcon::Terminal:
            return {"icons/terminal-box-fill.svg", role::muted_text};
        case ActivityIcon::Check:
            return {"icons/check-line.svg", role::success};
        case ActivityIcon::Agent:
            return {"icons/ai-magic-fill.svg", role::muted_text};
        case ActivityIcon::Error:
            return {"icons/close-line.svg", role::danger};
        // Shares its glyph with `Error`; the muted colour alone tells a stopped agent from a
        // failed one.
        case ActivityIcon::Stopped:
            return {"icons/close-line.svg", role::muted_text};
        case ActivityIcon::Goal:
            return {"icons/radiobox-fill.svg", role::accent};
        // The spinner is a component and has no asset. `activity_icon` handles it before calling
        // here, so the empty look after the switch is a fallback.
        case ActivityIcon::Spinner:
            break;
    }
    return {"", 0};
}

// The transition of a row's unfolding detail: its progress, and frames while it runs.
float fold_progress(const std::optional<ActivityFold>& fold, gui::Window& window, gui::App& app) {
    // A row that was never toggled has progress 0, and `with_transition` then leaves out its
    // detail.
    if (!fold || !fold->toggled)
        return 0.f;
    const gui::TimePoint now = app.dispatcher().now();
    // A frame is asked for only while the transition runs. Each such frame calls this again, so
    // the animation drives itself and stops once the time is up.
    if (transition_running(*fold->toggled, now))
        window.request_animation_frame();
    return transition_progress(fold->expanded, *fold->toggled, now);
}

// Built while unfolded, and while folding back (under 300 ms since the toggle, or a clock that
// reads earlier than it).
bool detail_wanted(const std::optional<ActivityFold>& fold, gui::App& app) {
    // Keeps folded rows cheap, since their detail is not built at all. `fold_progress` cannot
    // decide this alone, because a row that is folding back still needs its detail to fade.
    if (!fold)
        return false;
    if (fold->expanded)
        return true;
    if (!fold->toggled)
        return false;
    const gui::TimePoint now = app.dispatcher().now();
    // A row folded 100 ms ago still gets its detail; at exactly 300 ms it no longer does.
    return now < *fold->toggled || now - *fold->toggled < kActivityTransition;
}

// Looks the key up without inserting it, so drawing a row leaves no entry behind. No entry means
// the row was never toggled and counts as folded. The fold is copied, so the caller holds no
// reference into the map.
std::optional<ActivityFold> fold_of(const ActivityState& state, const std::string& key) {
    auto it = state.expanded_rows.find(key);
    if (it == state.expanded_rows.end())
        return std::nullopt;
    return it->second;
}

std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)> toggle_row(
    const ActivityHandlers& handlers, std::string key) {
    // The handler runs long after this render, so it owns copies of the callback and the key. The
    // key is the bare agent id or command name used in `expanded_rows`, not the prefixed element
    // id.
    return [update = handlers.update, key = std::move(key)](const gui::ClickEvent&, gui::Window&,
                                                            gui::App& app) {
        if (!update)
            return;
        // The time is read at the click, not at the render, so the transition starts when the user
        // acts. The inner lambda borrows `key` and `now`, which requires `update` to run the
        // change before it returns.
        const gui::TimePoint now = app.dispatcher().now();
        update(app, [&](ActivityState& s) { toggle_activity_row(s, key, now); });
    };
}

gui::AnyElement dismiss_button(const std::string& id, const ActivityHandlers& handlers,
                               gui::Window& window, gui::App& app) {
    // Dismissing only records the id in the state; `update` then notifies the chat. The same id
    // names the button, as in "activity-dismiss-build".
    return activity_icon_button(
        "activity-dismiss-" + id, "icons/close-line.svg", false,
        [update = handlers.update, id](gui::Window&, gui::App& a) {
            if (update)
                update(a, [&](ActivityState& s) { s.dismissed.insert(id); });
        },
        std::nullopt, false, window, app);
}

gui::AnyElement with_transition(gui::AnyElement row, std::optional<gui::AnyElement> detail,
                                const std::string& id, float progress) {
    auto column = gui::div().flex_col().w_full().flex_shrink(0).child(std::move(row));
    // Only the opacity follows the progress: the detail takes its full height as soon as it is
    // present. At progress 0 it is left out, so a folded row takes no extra space and has no
    // hidden element to hit.
    if (detail && progress > 0.f)
        column =
            std::move(column).child(gui::div().id(id).opacity(progress).child(std::move(*detail)));
    return column;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared builders

gui::AnyElement activity_spacer() {
    // A basis of 0 gives the spacer no width of its own, so it grows only into what the other
    // children leave.
    return gui::div().flex_grow(1).flex_shrink(1).flex_basis(gui::length(gui::fraction(0.f)));
}

gui::AnyElement activity_tinted_icon(const std::string& path, gui::Hsla color, float turns) {
    auto icon = gui::svg().path(path).size(gui::rems(0.75f)).color(color);
    // One turn is 2π radians, so 0.25 becomes about 1.57. An unturned icon gets no rotation at
    // all.
    if (turns != 0.f)
        icon = std::move(icon).rotate(turns * 2.f * static_cast<float>(M_PI));
    // The box is sized in pixels and the icon in rems. With a 16 px rem the icon is 12 px, which
    // leaves 1 px on each side.
    return gui::div()
        .size(gui::px(14))
        .flex_shrink(0)
        .flex_row()
        .items_center()
        .justify_center()
        .child(std::move(icon));
}

// The name is both the element id and the hover group. `activity_row_end` must be given the same
// name, or its controls stay invisible when the row is hovered. The plain `Div` is returned so
// that callers can still add children and a click handler.
gui::Div activity_row(const std::string& name) {
    return gui::div()
        .id(gui::ElementId(name))
        .group(name)
        .flex_row()
        .items_center()
        .w_full()
        .flex_shrink(0)
        .h(gui::rems(1.625f))
        .pl(gui::rems(0.5f))
        .pr(gui::rems(0.25f))
        .gap(gui::rems(0.5f))
        .rounded(gui::abs_rems(0.5f))
        .text_size(gui::abs_rems(0.78125f))
        .hover([](gui::Style& s) { s.background = gui::rgba(role::hover_fill); });
}

gui::AnyElement activity_label(std::string text, bool dim) {
    // The label does not shrink for its neighbours, but it is cut at half the row, so a long agent
    // name still leaves room for the current step.
    return gui::div()
        .flex_shrink(0)
        .max_w(gui::fraction(0.5f))
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .text_color(dim ? role::faded_text : gui::rgb(role::text))
        .child(gui::text(std::move(text)));
}

namespace {

gui::Div mono_label(std::string text, gui::Hsla color) {
    // Unlike `activity_label`, this one may shrink: the zero minimum width lets it go below the
    // width of its text, and the rest is truncated. A long command thus gives way to the address
    // and the controls.
    return gui::div()
        .min_w(gui::px(0))
        .overflow_hidden()
        .whitespace_nowrap()
        .truncate()
        .font_family("Geist Mono")
        .text_size(gui::abs_rems(0.75f))
        .text_color(color)
        .child(gui::text(std::move(text)));
}

}  // namespace

gui::AnyElement activity_mono_label(std::string text, bool dim) {
    return mono_label(std::move(text), dim ? role::faded_text : gui::rgb(role::muted_text));
}

gui::AnyElement activity_detail(std::string text) {
    return ui::ui_row_label(std::move(text)).text_color(role::faded_text);
}

gui::AnyElement activity_row_end(const std::string& name, std::optional<gui::AnyElement> control) {
    // The controls are hidden by opacity and not left out, so they keep their place in the layout
    // and the row does not shift when the pointer enters it.
    auto end = gui::div().flex_row().items_center().flex_shrink(0).opacity(0.f).group_hover(
        name, [](gui::Style& s) { s.opacity = 1.f; });
    if (control)
        end = std::move(end).child(std::move(*control));
    return end;
}

gui::AnyElement activity_icon_button(const std::string& id, const std::string& icon, bool danger,
                                     std::function<void(gui::Window&, gui::App&)> click,
                                     std::optional<std::string> tooltip, bool disabled,
                                     gui::Window& window, gui::App& app) {
    auto button = ui::ghost_button(id)
                      .style([](gui::Div d) {
                          return std::move(d)
                              .w(gui::rems(1.25f))
                              .h(gui::rems(1.25f))
                              .p(gui::px(0))
                              .flex_row()
                              .items_center()
                              .justify_center();
                      })
                      .child(activity_tinted_icon(
                          icon, danger ? gui::rgb(role::danger_icon) : gui::rgb(role::text)))
                      .disabled(disabled)
                      .on_click([click = std::move(click)](const gui::ClickEvent&, gui::Window& w,
                                                           gui::App& a) {
                          // These buttons sit inside clickable rows. Without this the same click
                          // would also reach the row and toggle its fold. It comes before the
                          // handler check, so a button with an empty handler swallows the click
                          // too.
                          w.stop_propagation();
                          if (click)
                              click(w, a);
                      });
    if (tooltip)
        button = std::move(button).tooltip(std::move(*tooltip));
    return std::move(button).render(window, app);
}

gui::AnyElement activity_icon(ActivityIcon icon, gui::Window& window, gui::App& app) {
    auto box = gui::div()
                   .size(gui::rems(0.875f))
                   .flex_shrink(0)
                   .flex_row()
                   .items_center()
                   .justify_center();
    // The spinner must be handled before `icon_look`, which has no path for it. Both kinds go into
    // the same 0.875 rem box, so a row's text stays in place when its icon changes.
    if (icon == ActivityIcon::Spinner) {
        return std::move(box).child(
            components::spinner()
                .color(role::accent_hsla)
                .style([](gui::Div d) { return std::move(d).size(gui::rems(0.75f)); })
                .render(window, app));
    }
    const IconLook look = icon_look(icon);
    return std::move(box).child(activity_tinted_icon(look.path, gui::rgb(look.color)));
}

gui::AnyElement activity_step_label(const agent::ChildStep& step, std::string_view folder,
                                    bool in_progress, const std::string& prefix,
                                    gui::Window& window, gui::App& app) {
    // The columns follow the order of `agent::ToolKind`, whose value is the index below, so a new
    // kind needs a column in both rows. The first row is for finished steps: a search reads
    // "Searched" there and "Searching" in the second.
    static constexpr const char* kVerbs[2][5] = {
        {"Read", "Searched", "Edited", "Ran", "Called"},
        {"Reading", "Searching", "Editing", "Running", "Calling"},
    };
    const char* verb = kVerbs[in_progress ? 1 : 0][static_cast<int>(step.kind)];
    auto line = gui::div().flex_row().items_center().min_w(gui::px(0)).gap(gui::rems(0.375f));
    // A running step gets the animated title, with an id made of the prefix and the step, such as
    // "activity-step-s2". The prefix keeps it apart from ids made for the same step elsewhere.
    if (in_progress)
        line = std::move(line).child(
            ui::WorkingTitle{verb, prefix + "-" + step.id, role::muted_text}.render(window, app));
    else
        line = std::move(line).child(gui::div().flex_shrink(0).child(gui::text(verb)));
    // The target is the part that gives way in a narrow row: it shrinks and is truncated, while a
    // finished step's verb and the "Failed" mark keep their width.
    line = std::move(line).child(gui::div()
                                     .min_w(gui::px(0))
                                     .overflow_hidden()
                                     .whitespace_nowrap()
                                     .truncate()
                                     .child(gui::text(activity_target_text(step.target, folder))));
    if (step.failed)
        line = std::move(line).child(gui::div()
                                         .flex_shrink(0)
                                         .text_color(gui::rgb(role::danger))
                                         .child(gui::text("Failed")));
    return line;
}

// ---------------------------------------------------------------------------------------------
// Agent rows

gui::AnyElement render_activity_agent_row(ActivityState& state, const agent::Child& child,
                                          const ActivityChat& chat,
                                          const ActivityHandlers& handlers, gui::Window& window,
                                          gui::App& app) {
    // The prefixed key names the element and its hover group. Fold state, answers and dismissals
    // are kept under the bare `child.id`.
    const std::string key = "activity-agent-" + child.id;
    const std::optional<ActivityFold> fold = fold_of(state, child.id);
    const bool expanded = fold && fold->expanded;
    const bool active = child_active(child.status);

    std::optional<gui::AnyElement> current;
    bool expandable = false;
    if (active) {
        if (!child.steps.empty()) {
            // The newest step stands for what the agent is doing. It reads as in progress only
            // while it is not done and the chat is not stale, so after an unanswered status check
            // a search shows as "Searched", without animation.
            const agent::ChildStep& last = child.steps.back();
            current = gui::div()
                          .flex_grow(1)
                          .flex_shrink(1)
                          .flex_basis(gui::length(gui::fraction(0.f)))
                          .min_w(gui::px(0))
                          .text_size(gui::abs_rems(0.75f))
                          .text_color(gui::rgb(role::muted_text))
                          .child(activity_step_label(last, chat.folder, !last.done && !chat.stale,
                                                     "activity-step", window, app));
        }
        // A single call is already shown on the row itself, so there is nothing to unfold until a
        // second one.
        expandable = child.calls > 1;
    } else {
        std::string summary = output_summary_line(child.output);
        if (!summary.empty()) {
            gui::AnyElement detail = activity_detail(std::move(summary));
            if (expanded)
                detail = gui::div()
                             .flex_grow(1)
                             .flex_shrink(1)
                             .flex_basis(gui::length(gui::fraction(0.f)))
                             .min_w(gui::px(0))
                             .text_color(gui::rgb(role::muted_text))
                             .child(std::move(detail));
            current = std::move(detail);
        }
        // An answer of nothing but whitespace does not make the row expandable.
        expandable = !collapse_whitespace(child.output).empty();
    }

    ActivityIcon icon = ActivityIcon::Agent;
    switch (child.status) {
        case agent::ChildStatus::Running:
        case agent::ChildStatus::Waiting:
            // A spinner would claim progress that a stale chat cannot confirm, so the clock takes
            // its place.
            icon = chat.stale ? ActivityIcon::Clock : ActivityIcon::Spinner;
            break;
        case agent::ChildStatus::Complete:
            icon = ActivityIcon::Agent;
            break;
        case agent::ChildStatus::Failed:
            icon = ActivityIcon::Error;
            break;
        case agent::ChildStatus::Stopped:
        case agent::ChildStatus::Interrupted:
            icon = ActivityIcon::Stopped;
            break;
    }

    // The label is dimmed only when the agent has finished and its row is folded. Without a
    // current text the spacer fills the gap, so the change counts and the control stay at the
    // right edge.
    auto row = activity_row(key)
                   .child(activity_icon(icon, window, app))
                   .child(activity_label(collapse_whitespace(child.label), !active && !expanded))
                   .child(current ? std::move(*current) : activity_spacer());
    // One nonzero count is enough to show both: {5, 0} gives "+5 −0", and {0, 0} shows nothing.
    if (child.lines[0] != 0 || child.lines[1] != 0) {
        row = std::move(row).child(
            gui::div()
                .flex_row()
                .items_center()
                .flex_shrink(0)
                .gap(gui::rems(0.25f))
                .text_size(gui::abs_rems(0.75f))
                .child(gui::div()
                           .text_color(gui::rgb(role::change_added))
                           .child(gui::text("+" + std::to_string(child.lines[0]))))
                .child(gui::div()
                           .text_color(gui::rgb(role::change_removed))
                           .child(gui::text("\u2212" + std::to_string(child.lines[1])))));
    }
    std::optional<gui::AnyElement> control;
    // A running agent cannot be dismissed. Its row still gets the empty end box.
    if (!active)
        control = dismiss_button(child.id, handlers, window, app);
    row = std::move(row).child(activity_row_end(key, std::move(control)));
    // A row with nothing to unfold gets neither the pointer cursor nor a click handler.
    if (expandable)
        row = std::move(row).cursor_pointer().on_click(toggle_row(handlers, child.id));

    std::optional<gui::AnyElement> detail;
    // The fold can outlast the reason for it: an agent unfolded while running may finish with an
    // empty answer. Checking `expandable` again then keeps an empty detail from being drawn.
    if (expandable && detail_wanted(fold, app)) {
        if (active) {
            auto block = gui::div()
                             .flex_col()
                             .pr(gui::rems(0.5f))
                             .pb(gui::rems(0.375f))
                             .pl(gui::rems(1.875f))
                             .text_size(gui::abs_rems(0.75f))
                             .text_color(gui::rgb(role::muted_text));
            const size_t steps = child.steps.size();
            // Counts the calls that are not among the known steps: 3 calls with 2 steps give 1.
            // With no steps at all one call is taken as the current one, so 5 calls give 4. The
            // signed type keeps more steps than calls from wrapping to a huge count; the result is
            // then negative and no line is shown.
            const long long earlier =
                steps == 0 ? static_cast<long long>(child.calls) - 1
                           : static_cast<long long>(child.calls) - static_cast<long long>(steps);
            if (earlier > 0) {
                block = std::move(block).child(
                    gui::div()
                        .h(gui::rems(1.375f))
                        .flex_row()
                        .items_center()
                        .text_color(role::faded_text)
                        .child(gui::text(std::to_string(earlier) +
                                         (earlier == 1 ? " earlier step" : " earlier steps"))));
            }
            // The last step is left out because the row already shows it. Writing `i + 1 < steps`
            // also holds for an empty list, where `steps - 1` would wrap around.
            for (size_t i = 0; i + 1 < steps; ++i)
                block = std::move(block).child(
                    gui::div()
                        .h(gui::rems(1.375f))
                        .flex_row()
                        .items_center()
                        .child(activity_step_label(child.steps[i], chat.folder, false,
                                                   "activity-trail", window, app)));
            detail = std::move(block);
        } else {
            // The text view's state is made the first time an answer is unfolded and then kept in
            // `answers`, so later renders reuse it instead of starting a new view. The reference
            // writes into the map, which is why this function takes a mutable state while the
            // command row takes a const one.
            auto& answer = state.answers[child.id];
            if (!answer)
                answer = app.new_entity<components::text::TextViewState>(
                    [](gui::Context<components::text::TextViewState>&) {
                        return components::text::TextViewState();
                    });
            components::text::RenderContext context;
            auto style = std::make_shared<components::text::TextViewStyle>();
            style->style.color = gui::rgb(role::text);
            context.style = style;
            detail = gui::div()
                         .id(gui::ElementId("activity-text-" + child.id))
                         .pr(gui::rems(0.5f))
                         .pb(gui::rems(0.375f))
                         .pl(gui::rems(1.875f))
                         .text_color(gui::rgb(role::text))
                         .text_size(gui::abs_rems(0.78125f))
                         .child(components::text::text_view(
                             answer, components::text::TextSource::markdown(child.output), context,
                             window, app));
        }
    }
    // The progress is asked for on every render, even without a detail. While a transition runs,
    // this call is also what requests the next frame.
    return with_transition(std::move(row), std::move(detail), "activity-detail-" + child.id,
                           fold_progress(fold, window, app));
}

// ---------------------------------------------------------------------------------------------
// Command rows

gui::AnyElement render_activity_command_row(const ActivityState& state, ActivityCommand command,
                                            bool stale, const ActivityHandlers& handlers,
                                            gui::Window& window, gui::App& app) {
    // As with agents, the prefix is for element ids, while the fold is looked up under the bare
    // name. The command is taken by value because its lines are moved into the detail at the end.
    const std::string key = "activity-command-" + command.name;
    const std::optional<ActivityFold> fold = fold_of(state, command.name);
    const bool expanded = fold && fold->expanded;

    std::vector<gui::AnyElement> controls;
    // The output control exists only for a command that has an output file, while the stop control
    // below is there for every command. Both handlers own copies of what they need, since
    // `command` is gone by the time of a click.
    if (command.output_file) {
        controls.push_back(activity_icon_button(
            "activity-output-" + command.name, "icons/external-link-fill.svg", false,
            [open = handlers.open_output, path = *command.output_file](gui::Window&, gui::App& a) {
                if (open)
                    open(a, path);
            },
            std::string("Open output"), false, window, app));
    }
    controls.push_back(activity_icon_button(
        "activity-stop-" + command.name, "icons/stop-fill.svg", true,
        [stop = handlers.stop_command, name = command.name](gui::Window&, gui::App& a) {
            if (stop)
                stop(a, name);
        },
        std::nullopt, false, window, app));

    std::optional<gui::AnyElement> address;
    if (command.local_url) {
        const std::string& url = *command.local_url;
        std::string shown = url;
        while (shown.rfind("http://", 0) == 0)
            shown.erase(0, 7);
        components::button::ButtonCustomColors colors{std::nullopt,
                                                      std::nullopt,
                                                      gui::transparent_black(),
                                                      role::accent_hsla,
                                                      role::link_button_hover,
                                                      role::link_button_pressed};
        address = ui::ghost_button_colored(gui::ElementId("activity-open-" + command.name), colors)
                      .style([](gui::Div d) {
                          // The negative left margin equals the left padding, so the icon sits
                          // where it would without padding while the hover fill reaches past it.
                          return std::move(d)
                              .h(gui::rems(1.25f))
                              .pl(gui::rems(0.25f))
                              .pr(gui::rems(0.25f))
                              .gap(gui::rems(0.3125f))
                              .rounded(gui::abs_rems(0.375f))
                              .ml(gui::rems(-0.25f))
                              .flex_shrink(0)
                              .flex_row()
                              .items_center();
                      })
                      .child(gui::div()
                                 .size(gui::px(14))
                                 .flex_none()
                                 .flex_row()
                                 .items_center()
                                 .justify_center()
                                 .child(gui::svg()
                                            .path("icons/world-2-fill.svg")
                                            .size(gui::rems(0.6875f))
                                            .color(role::accent_hsla)))
                      .child(gui::div()
                                 .font_family("Geist Mono")
                                 .text_size(gui::abs_rems(0.75f))
                                 .whitespace_nowrap()
                                 .child(gui::text(std::move(shown))))
                      .tooltip("Open in Browser")
                      .on_click([url](const gui::ClickEvent&, gui::Window& w, gui::App&) {
                          // Opening the address must not fold the row as well. The action is
                          // dispatched once the click event is done with, and it carries the full
                          // address.
                          w.stop_propagation();
                          w.dispatch_action_after_event(zephrin::OpenInBrowser(url));
                      })
                      .render(window, app);
    }

    // `front()` on an empty list is undefined, so a command without text shows an empty label. The
    // copy is also needed later, as the lines themselves are moved away.
    const std::string first =
        command.command_lines.empty() ? std::string() : command.command_lines.front();
    // A command row can be toggled whatever its length, unlike an agent row. Unfolding also
    // brightens the first line from muted to the normal text colour.
    auto row =
        activity_row(key)
            .cursor_pointer()
            .on_click(toggle_row(handlers, command.name))
            .child(activity_icon(stale ? ActivityIcon::Clock : ActivityIcon::Terminal, window, app))
            .child(mono_label(first, expanded ? gui::rgb(role::text) : gui::rgb(role::muted_text)));
    if (address)
        row = std::move(row).child(std::move(*address));
    // Reveals the controls on hover in the same way as `activity_row_end`, but takes a list,
    // because a command can have two. The group key must be the row's own name.
    auto end = gui::div()
                   .flex_row()
                   .items_center()
                   .flex_shrink(0)
                   .opacity(0.f)
                   .group_hover(key, [](gui::Style& s) { s.opacity = 1.f; })
                   .children(std::move(controls));
    // The spacer comes before the controls and pushes them to the right edge, while the address
    // stays next to the command.
    row = std::move(row).child(activity_spacer()).child(std::move(end));

    std::optional<gui::AnyElement> detail;
    if (detail_wanted(fold, app)) {
        auto block = gui::div()
                         .flex_col()
                         .pr(gui::rems(0.5f))
                         .pb(gui::rems(0.375f))
                         .pl(gui::rems(1.875f))
                         .font_family("Geist Mono")
                         .text_size(gui::abs_rems(0.75f))
                         .line_height(gui::rems(1.0625f))
                         .text_color(gui::rgb(role::muted_text));
        // The detail repeats the first line and adds the others. These lines have no truncation or
        // nowrap, so the full command can be read. Each string is moved out, so `command_lines`
        // must not be read after this loop.
        for (std::string& line : command.command_lines)
            block = std::move(block).child(
                gui::div().min_w(gui::px(0)).child(gui::text(std::move(line))));
        detail = std::move(block);
    }
    return with_transition(std::move(row), std::move(detail), "activity-full-" + command.name,
                           fold_progress(fold, window, app));
}

}  // namespace zephrin::chat

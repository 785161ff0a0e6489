/*
 * Builds a chat's panels as a list of elements. render_chat_panels collects, in a fixed order, the
 * startup error, the form of the first pending request, and the usage and session panels when they
 * are toggled on; a panel with nothing to show adds no element. Each one passes through
 * chat_panel_frame for its width and margins. Nothing is stored here between renders: the code
 * reads the view and its controller, and click handlers reach the ChatView later through its
 * entity.
 */
#include "chat/panels/chat_panels.h"

#include "chat/composer/display_path.h"
#include "chat/model/conversation.h"
#include "chat/models/chooser_state.h"
#include "chat/models/model_chooser.h"
#include "chat/models/reasoning.h"
#include "chat/view/chat_view.h"
#include "components/button/button.h"
#include "components/skeleton.h"
#include "components/theme/roles.h"
#include "components/tooltip/tooltip.h"
#include "components/ui/builders.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "rate_limits/rate_limit_meter.h"

namespace zephrin::chat::panels {

namespace {

// The zero minimum width lets this box shrink below its text's natural width in a flex row.
// Without it a long value would push its neighbours aside and not be truncated.
gui::Div one_line() {
    return gui::div().min_w(gui::px(0)).overflow_hidden().whitespace_nowrap().truncate();
}

gui::AnyElement muted(std::string text) {
    return gui::div().text_color(gui::rgb(role::muted_text)).child(gui::text(std::move(text)));
}

// The usage and session panels' shape: header, then the body.
gui::Div panel_frame() {
    return gui::div()
        .w_full()
        .rounded(gui::abs_rems(0.5f))
        .bg(gui::rgb(role::raised_surface))
        .pt(gui::rems(0.5f))
        .pr(gui::rems(0.5f))
        .pb(gui::rems(0.875f))
        .pl(gui::rems(0.875f))
        .flex_col()
        .gap(gui::rems(0.5f))
        .text_size(gui::abs_rems(0.8125f));
}

// The click handler captures the entity and the panel by value because it runs after this render
// has returned, when references to the parameters would dangle.
gui::AnyElement close_button(const char* id, gui::Entity<ChatView> entity, ToggledPanel panel,
                             gui::Window& window, gui::App& app) {
    return ui::icon_button(id, "icons/close-line.svg")
        .style([](gui::Div d) { return std::move(d).size(gui::rems(1.5f)); })
        .on_click([entity, panel](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
            // This local copy lasts until the update returns, even if closing the panel drops the
            // handler and the entity it captured.
            auto alive = entity;
            a.update(alive, [&](ChatView& v, gui::Context<ChatView>& cx) {
                PanelToggles::close(v, panel, w, cx);
            });
        })
        .render(window, app);
}

// Holds the place of a usage row while there are no figures yet: two short bars above, then a
// stretching track with a short bar beside it.
gui::AnyElement usage_skeleton_row(gui::App& app) {
    // A width of 0 means "take the space left": bar(0, ...) becomes the long track through flex_1,
    // while bar(3.25f, ...) keeps its width. The oversized 9999 px radius gives fully round ends
    // at any of these heights.
    auto bar = [&app](float w, float h, bool round) {
        return components::skeleton()
            .style([=](gui::Div d) {
                d = std::move(d)
                        .h(gui::rems(h))
                        .rounded(round ? gui::abs_px(9999) : gui::abs_rems(0.25f));
                return w > 0 ? std::move(d).w(gui::rems(w)) : std::move(d).flex_1();
            })
            .render(app);
    };
    return gui::div()
        .flex_col()
        .gap(gui::rems(0.375f))
        .child(gui::div()
                   .h(gui::rems(1.125f))
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(bar(6, 0.5625f, false))
                   .child(bar(5, 0.5625f, false)))
        .child(gui::div()
                   .h(gui::rems(1.f))
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.625f))
                   .child(bar(0, 0.3125f, true))
                   .child(bar(3.25f, 0.5625f, false)));
}

// Gathers the error, the connection phase and the remedy, lets startup_panel_state decide, then
// widens its answer for two cases that function is not told about. An empty result means no panel.
std::optional<gui::AnyElement> startup_panel(const ChatView& view,
                                             const gui::Entity<ChatView>& entity,
                                             gui::Window& window, gui::App& app) {
    const ChatController& c = view.controller();
    // The controller's own error comes first, and the session status message is used only when
    // there is none.
    std::optional<std::string> error = c.error();
    if (!error && c.session_status())
        error = c.session_status()->message;
    // Taken from the session status whichever error text is shown, so a remedy can stand beside
    // the controller's own error.
    const std::optional<agent::Remedy> remedy =
        c.session_status() ? c.session_status()->remedy : std::nullopt;
    const bool starting = c.phase().is(ChatPhase::Kind::Connecting);
    // A chat that was connected once and then dropped does not count here.
    const bool never_connected =
        c.phase().is(ChatPhase::Kind::Disconnected) && !c.phase().was_connected;
    StartupPanel state =
        startup_panel_state(error.has_value(), starting, never_connected, remedy.has_value());
    // An error of a chat without transcript rows has no row to show under: it shows here.
    if (error && view.controller().conversation().empty())
        state.shown = true;
    // A folder found gone after the chat connected offers its fix as at the start.
    if (error && c.folder_missing()) {
        // retry_enabled can stay as it is, because a missing folder gets the "Change folder"
        // button in place of the retry button.
        state.shown = true;
        state.folder_or_retry = true;
    }
    // Each path that sets `shown` requires an error, which is what makes the unchecked *error
    // reads below valid. A new reason to show the panel has to keep to that.
    if (!state.shown)
        return std::nullopt;
    auto message = gui::div()
                       .id("chat-startup-error-message")
                       .min_w(gui::px(0))
                       .text_color(gui::rgb(role::text))
                       .child(gui::text(first_line(*error)));
    // Only the first line is visible, so the tooltip carries the full text when there is more:
    // "failed\ndetails" shows "failed" with a tooltip, while "failed" alone gets none.
    if (error->find('\n') != std::string::npos) {
        message = std::move(message).tooltip(components::tooltip::text_tooltip(*error));
    }
    auto block = gui::div()
                     .flex_col()
                     .flex_1()
                     .min_w(gui::px(0))
                     .gap(gui::rems(0.375f))
                     .child(std::move(message));
    // The path has its own truncated line, so a long one is cut and does not squeeze the message.
    if (c.folder_missing())
        block = std::move(block).child(one_line()
                                           .text_color(gui::rgb(role::text))
                                           .child(composer::display_path(c.state().directory)));
    auto row = gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rems(0.625f))
                   .text_size(gui::abs_rems(0.84375f))
                   .child(gui::div()
                              .flex_none()
                              .text_color(gui::rgb(role::alert_text))
                              .child(ui::icon("icons/alert-fill.svg", 14)))
                   .child(std::move(block));
    // Shared by the remedy and folder pills so that they match in height and text size.
    auto sized = [](gui::Div d) {
        return std::move(d)
            .text_size(gui::abs_rems(0.8125f))
            .h(gui::rems(1.75f))
            .p_x(gui::rems(0.75f));
    };
    // A remedy is taken to be either a link or a terminal command. The std::get in the other
    // branch relies on that and would throw for a third kind.
    if (remedy) {
        std::string label;
        if (const auto* link = std::get_if<agent::LinkRemedy>(&*remedy))
            label = link->label;
        else
            label = std::get<agent::TerminalCommand>(*remedy).label;
        // The handler keeps its own copy of the remedy, as the local one ends with this render.
        // The pill is disabled while the controller is busy.
        row = std::move(row).child(
            ui::pill("chat-startup-remedy", label)
                .style(sized)
                .disabled(c.busy())
                .on_click(
                    [entity, remedy = *remedy](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                        auto alive = entity;
                        a.update(alive, [&](ChatView& v, gui::Context<ChatView>& cx) {
                            // A link is opened through the view, but a command is only emitted as
                            // an event, leaving the running of it to whoever listens.
                            if (const auto* link = std::get_if<agent::LinkRemedy>(&remedy))
                                v.open_link(link->address, cx);
                            else
                                cx.emit(chat_view_event::RunCommand{
                                    std::get<agent::TerminalCommand>(remedy)});
                        });
                    })
                .render(window, app));
    }
    // Independent of the remedy above, so the row may hold both buttons. With the folder missing
    // the user is offered another folder and not a retry.
    if (state.folder_or_retry) {
        if (c.folder_missing()) {
            row = std::move(row).child(
                ui::pill("change-chat-folder", "Change folder")
                    .style(sized)
                    .on_click([entity](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                        auto alive = entity;
                        a.update(alive, [&](ChatView& v, gui::Context<ChatView>& cx) {
                            FolderChooser::open(v, w, cx);
                        });
                    })
                    .render(window, app));
        } else {
            // While the chat is still connecting the button is already there but disabled, since
            // startup_panel_state sets folder_or_retry for both states and retry_enabled only for
            // the stopped one.
            row = std::move(row).child(
                ui::icon_button("retry-chat-startup", "icons/refresh-2-line.svg")
                    .tooltip("Retry loading chat")
                    .disabled(!state.retry_enabled)
                    .on_click([entity](const gui::ClickEvent&, gui::Window& w, gui::App& a) {
                        auto alive = entity;
                        a.update(alive, [&](ChatView& v, gui::Context<ChatView>& cx) {
                            ConnectionHost::restart(v, w, cx);
                        });
                    })
                    .render(window, app));
        }
    }
    return chat_panel_frame(gui::div()
                                .id("chat-startup-error")
                                .w_full()
                                .rounded(gui::abs_rems(0.75f))
                                .bg(gui::rgb(role::surface))
                                .pt(gui::rems(0.5f))
                                .pr(gui::rems(0.5f))
                                .pb(gui::rems(0.5f))
                                .pl(gui::rems(0.75f))
                                .child(std::move(row)));
}

// Chooses one of five bodies, and the order of the tests matters: figures already received win
// over an error or a running refresh, so they stay on screen. The skeleton therefore shows only
// when there are neither figures nor an error.
gui::AnyElement usage_panel(const ChatView& view, const gui::Entity<ChatView>& entity,
                            gui::Window& window, gui::App& app) {
    const agent::Harness harness = view.controller().state().harness;
    // The meter global may not be set. `e` is then null and the panel ends at "No usage reported
    // yet".
    const auto* meter = app.try_global<rate_limits::UsageMeterGlobal>();
    const rate_limits::UsageEntry* e = meter ? app.read(meter->meter).find(harness) : nullptr;
    auto header =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rems(0.375f))
            .child(gui::div().text_color(gui::rgb(role::bright_text)).child(gui::text("Usage")));
    gui::AnyElement body;
    bool reported = false;
    if (e && e->usage) {
        if (e->usage->plan && !e->usage->plan->empty())
            header = std::move(header).child(muted(choosers::capitalize_text(*e->usage->plan)));
        reported = true;
        if (!e->usage->limits.empty()) {
            // `meter` needs no check here, because `e` is non-null only when the meter was found.
            // The rows are rendered inside update, which supplies the meter's own context.
            body = meter->meter.update(
                app, [&](rate_limits::UsageMeter& m, gui::Context<rate_limits::UsageMeter>& mcx) {
                    return m.render_panel_rows(harness, window, mcx);
                });
        } else {
            body = muted("No plan limits apply to this account");
        }
    } else if (e && e->error) {
        body = muted("Usage unavailable");
    } else if (e && e->refreshing) {
        body = gui::div().flex_col().gap(gui::rems(0.75f)).child(usage_skeleton_row(app));
    } else {
        body = muted("No usage reported yet");
    }
    // `reported` implies that `e` is non-null. Figures that stand beside an error are marked, so
    // that they are not taken for current ones.
    if (reported && e->error)
        header = std::move(header).child(muted("Last reported"));
    // The empty stretching div takes the free width and pushes the close button to the right edge,
    // so it has to come after the header's labels.
    header = std::move(header)
                 .child(gui::div().flex_1())
                 .child(close_button("close-usage", entity, ToggledPanel::Usage, window, app));
    return chat_panel_frame(panel_frame()
                                .id("chat-usage-panel")
                                .child(std::move(header))
                                .child(gui::div().pr(gui::rems(0.375f)).child(std::move(body))));
}

// The session ID, harness, model and folder rows are present in every case. Effort, speed,
// permissions and machine are added only when the model, the catalog or the chat's state has
// something to show for them.
gui::AnyElement session_panel(const ChatView& view, const gui::Entity<ChatView>& entity,
                              gui::Window& window, gui::App& app) {
    const ChatController& c = view.controller();
    auto rows = gui::div().flex_col().gap(gui::rems(0.25f)).pr(gui::rems(0.375f));
    if (!c.state().session) {
        rows = std::move(rows).child(
            session_row("Session ID", muted("Starts with the first message")));
    } else {
        // The copy button is given the full ID, while the text beside it may be cut to fit.
        auto value =
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rems(0.5f))
                .min_w(gui::px(0))
                .child(one_line().text_color(gui::rgb(role::bright_text)).child(*c.state().session))
                .child(components::button::CopyButton(gui::ElementId("copy-session-id"),
                                                      *c.state().session,
                                                      components::button::ButtonVariant::ghost())
                           .child(ui::icon("icons/copy-2-line.svg", 14))
                           .render(window, app));
        rows = std::move(rows).child(session_row("Session ID", std::move(value)));
    }
    // The Model row and the model lookup below both use this one snapshot.
    const choosers::ChatSnapshot chat = choosers::snapshot_of(view);
    rows =
        std::move(rows)
            .child(session_row(
                "Harness", session_value(std::string(choosers::harness_label(c.state().harness)))))
            .child(session_row("Model", session_value(choosers::model_list_placeholder(chat))));
    // Without a current model there is no list to tell which levels or tiers apply, so both the
    // Effort and Speed rows are left out.
    const agent::Model* model = choosers::current_model(chat.models, chat.model);
    if (model && !model->reasoning.empty())
        rows = std::move(rows).child(session_row(
            "Effort", session_value(choosers::reasoning_effort_label(c.state().reasoning))));
    // A chat on Pi gets no Speed row even when its model lists tiers.
    if (model && c.state().harness != agent::Harness::Pi && !model->service_tiers.empty()) {
        std::vector<std::pair<std::string, std::string>> tiers;
        for (const auto& t : model->service_tiers)
            tiers.emplace_back(t.id, t.name);
        rows = std::move(rows).child(
            session_row("Speed", session_value(session_speed_label(tiers, c.service_tier()))));
    }
    // The mode is the one the catalog holds for this harness, not a field of the chat's state.
    if (auto mode = catalog_of(app).permission_mode(c.state().harness))
        rows = std::move(rows).child(session_row(
            "Permissions", session_value(std::string(choosers::permission_mode_label(*mode)))));
    if (c.state().machine)
        rows = std::move(rows).child(session_row("Machine", session_value(view.machine().label)));
    rows = std::move(rows).child(
        session_row("Folder", session_value(composer::display_path(c.state().directory))));
    auto header =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rems(0.375f))
            .child(gui::div().text_color(gui::rgb(role::bright_text)).child(gui::text("Session")))
            .child(gui::div().flex_1())
            .child(close_button("close-session", entity, ToggledPanel::Session, window, app));
    return chat_panel_frame(
        panel_frame().id("chat-session-panel").child(std::move(header)).child(std::move(rows)));
}

}  // namespace

// Text without a newline comes back whole, because find then gives npos. Text that starts with a
// newline gives an empty line.
std::string first_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    // The shorter size shows that a newline was found, and only then is '\r' part of a line
    // ending: "a\r\nb" gives "a", while "a\r" keeps its '\r'.
    if (line.size() < text.size() && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

// Without an error the defaults are returned. With one, connecting gives a shown panel with retry
// disabled, and stopping before the first connection gives the same with retry enabled. A remedy
// alone shows the panel but sets neither folder_or_retry nor retry_enabled.
StartupPanel startup_panel_state(bool has_error, bool starting, bool stopped_before_connecting,
                                 bool has_remedy) {
    StartupPanel out;
    if (!has_error)
        return out;
    const bool failing = starting || stopped_before_connecting;
    out.shown = failing || has_remedy;
    out.folder_or_retry = failing;
    out.retry_enabled = stopped_before_connecting;
    return out;
}

// An unset tier, an unknown one and "default" all read "Standard", even if the list has its own
// name for "default". With the single tier fast/"Fast", "fast" gives "Fast" and "flex" gives
// "Standard". An empty `tier` equals no id, so it needs no check.
std::string session_speed_label(const std::vector<std::pair<std::string, std::string>>& tiers,
                                const std::optional<std::string>& tier) {
    for (const auto& [id, name] : tiers)
        if (id != "default" && tier == id)
            return name;
    return "Standard";
}

// Two boxes are needed: the outer one fills the width and centres, and the inner one stops growing
// at 47.5 rems.
gui::AnyElement chat_panel_frame(gui::AnyElement panel, bool shrinkable) {
    auto inner = gui::div().w_full().max_w(gui::rems(47.5f)).child(std::move(panel));
    auto outer = gui::div()
                     .w_full()
                     .flex_row()
                     .justify_center()
                     .pt(gui::rems(0.75f))
                     .pr(gui::rems(0.75f))
                     .pl(gui::rems(0.75f));
    // Both boxes need the zero minimum height, since a flex item does not otherwise shrink below
    // its content. With it on the outer box alone, the inner one would spill out. The inner box
    // also becomes a column, so that the panel itself can shrink within it.
    if (shrinkable) {
        outer = std::move(outer).flex_shrink(1).min_h(gui::px(0));
        inner = std::move(inner).flex_col().min_h(gui::px(0));
    } else {
        // Keeps the panel at its full height when the space around it runs short.
        outer = std::move(outer).flex_shrink(0);
    }
    return std::move(outer).child(std::move(inner));
}

// The label column is fixed at 5.5 rems and does not shrink, so values line up from row to row.
// The value starts from a zero basis and grows into the rest, and its zero minimum width lets a
// one_line value inside it truncate.
gui::AnyElement session_row(const char* label, gui::AnyElement value) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.75f))
        .min_h(gui::rems(1.5f))
        .child(gui::div()
                   .w(gui::rems(5.5f))
                   .flex_shrink(0)
                   .text_color(gui::rgb(role::muted_text))
                   .child(gui::text(label)))
        .child(gui::div()
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(gui::length(gui::px(0)))
                   .min_w(gui::px(0))
                   .flex_row()
                   .child(std::move(value)));
}

// Keeps the value to a single line, so a long folder path is cut and the row does not grow taller.
gui::AnyElement session_value(std::string text) {
    return one_line().text_color(gui::rgb(role::bright_text)).child(gui::text(std::move(text)));
}

std::vector<gui::AnyElement> render_chat_panels(const ChatView& view,
                                                const gui::Entity<ChatView>& entity,
                                                gui::Window& window, gui::App& app) {
    std::vector<gui::AnyElement> panels;
    if (auto startup = startup_panel(view, entity, window, app))
        panels.push_back(std::move(*startup));
    const auto& pending = view.controller().conversation().pending_requests();
    // Only the front request is shown, and the next one gets its turn once that has left the list.
    // A request with no form found adds no panel, and one with questions gets the shrinkable
    // frame.
    if (!pending.empty()) {
        if (const auto* form = view.request_forms().find(pending.front().id))
            panels.push_back(
                chat_panel_frame(gui::view(*form), !pending.front().questions.empty()));
    }
    const PanelToggles& toggles = view.panel_toggles();
    // The toggles are tested separately, and usage comes before session when both are on.
    if (toggles.shown(ToggledPanel::Usage))
        panels.push_back(usage_panel(view, entity, window, app));
    if (toggles.shown(ToggledPanel::Session))
        panels.push_back(session_panel(view, entity, window, app));
    return panels;
}

}  // namespace zephrin::chat::panels

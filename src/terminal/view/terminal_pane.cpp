/*
 * Puts a terminal view inside a pane and answers the pane code's questions about it. Registration
 * hands over a factory that turns a saved record into a TerminalPane, while run_command_beside
 * builds one around a single command. Both ways create the view first, set its font size and then
 * wrap it in the pane, whose subscriptions turn the view's events into pane signals. A record with
 * an archive id gets a waiting view at once, and a detached coroutine fills it after a background
 * read. The pane keeps little state of its own: the last working flag it saw and a short-lived
 * answer about running processes.
 */
#include "terminal/view/terminal_pane.h"

#include <algorithm>
#include <cstdio>

#include "components/menu/popup_menu.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "pane_group/pane_group.h"
#include "pane_group/pane_menus.h"
#include "pane_group/texts.h"
#include "settings/settings.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/view/terminal_actions.h"
#include "terminal/view/texts.h"

namespace zephrin::terminal_view {

namespace {

using namespace std::chrono_literals;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// an agent is added. Until it has a case, such an agent yields nullopt and the pane shows the
// plain terminal icon.
std::optional<app_state::Harness> harness_of(std::optional<terminal_title::AgentHarness> agent) {
    if (!agent)
        return std::nullopt;
    switch (*agent) {
        case terminal_title::AgentHarness::Codex:
            return app_state::Harness::Codex;
        case terminal_title::AgentHarness::Claude:
            return app_state::Harness::Claude;
        case terminal_title::AgentHarness::Pi:
            return app_state::Harness::Pi;
    }
    return std::nullopt;
}

std::optional<terminal_title::AgentHarness> agent_of(const TerminalView& view) {
    return view.agent();
}

// Reads the archived screen off the main thread, starts the shell on it, then deletes the row.
gui::Task<void> restore_archive(gui::WeakEntity<TerminalView> weak,
                                std::shared_ptr<terminal_archive::ArchiveService> service,
                                int64_t id, gui::App& app) {
    // Runs in the background, so it captures only the shared service and the id, by value, and
    // touches neither the view nor the app. A failed read is returned as an error, not dropped,
    // because the view has to show it.
    auto read = [service, id]() -> Result<terminal_session::TerminalRestore> {
        auto archive = service->with_store([&](terminal_archive::Store& s) { return s.read(id); });
        if (!archive)
            return archive.error();
        return terminal_session::TerminalRestore{std::move(archive->output), archive->columns,
                                                 archive->lines};
    };
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    gui::Task<Result<terminal_session::TerminalRestore>> reading =
        app.background_spawn(std::move(read));
    Result<terminal_session::TerminalRestore> archived = co_await reading;
    // The view may have gone while the read was under way. Leaving here skips the removal below,
    // so the archived text stays in the store.
    auto view = weak.upgrade();
    if (!view)
        co_return;
    // The result goes in whether it holds a screen or an error; the view deals with both and
    // reports whether it was restored.
    bool restored = app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
        return v.restore(std::move(archived), cx);
    });
    if (!restored)
        co_return;
    // The row is deleted only after the view has taken over its text. Deleting it earlier would
    // lose the text if the restore failed. A failed deletion is only logged, since the terminal is
    // already usable.
    app.background_spawn([service, id] {
           auto removed =
               service->with_store([&](terminal_archive::Store& s) { return s.remove(id); });
           if (!removed)
               std::fprintf(stderr, "%s%s\n", texts::kCannotRemoveArchive,
                            removed.error().to_string().c_str());
       })
        .detach();
}

}  // namespace

// An agent without a case of its own gets the same title as no agent at all.
std::string terminal_title(std::optional<terminal_title::AgentHarness> agent) {
    if (!agent)
        return texts::kTerminal;
    switch (*agent) {
        case terminal_title::AgentHarness::Codex:
            return texts::kCodex;
        case terminal_title::AgentHarness::Claude:
            return texts::kClaude;
        case terminal_title::AgentHarness::Pi:
            return texts::kPi;
    }
    return texts::kTerminal;
}

float terminal_font_size(float saved, float base_size, bool independent_zoom) {
    if (independent_zoom)
        return std::clamp(saved, 8.f, 40.f);
    // A base of 16 gives 13 and a base of 40 gives 32.5; a base of 8 would give 6.5 and is raised
    // to 8. The saved size plays no part here.
    return std::clamp(base_size * 13.f / 16.f, 8.f, 40.f);
}

TerminalPane::TerminalPane(gui::App& app, gui::Entity<TerminalView> view)
    : app_(app), view_(std::move(view)) {
    const TerminalView& v = app_.read(view_);
    // Starts from the view's present state, so an agent already at work when the pane is made
    // causes no AgentWorking signal until it stops.
    working_ = v.has_session() && v.agent_activity() == AgentActivity::Working;
    // The subscriptions die with this pane, so `this` outlives every call.
    subscriptions_.push_back(app_.subscribe<TerminalAgentChanged>(
        view_, [this](const gui::Entity<TerminalView>&, const TerminalAgentChanged&, gui::App&) {
            on_agent_changed();
        }));
    // The agent's session title names the tab, unless the user or another pane named it.
    subscriptions_.push_back(app_.subscribe<AgentSessionTitle>(
        view_, [this](const gui::Entity<TerminalView>&, const AgentSessionTitle& e, gui::App& app) {
            pane_group::send_pane_signal(app, *this, pane_group::pane_signal::AgentTitle{e.title});
        }));
    // Typing in the terminal is work in its tab, which then counts as used.
    subscriptions_.push_back(app_.subscribe<TerminalInputSent>(
        view_, [this](const gui::Entity<TerminalView>&, const TerminalInputSent&, gui::App& app) {
            pane_group::send_pane_signal(app, *this, pane_group::pane_signal::Activity{});
        }));
    subscriptions_.push_back(app_.subscribe<TerminalExited>(
        view_, [this](const gui::Entity<TerminalView>&, const TerminalExited&, gui::App& app) {
            // The handler is looked up when the event arrives, not when subscribing, because
            // for_command sets it after construction. With a handler set, no Exited signal is
            // sent.
            if (on_command_exit_)
                on_command_exit_(app);
            else
                pane_group::send_pane_signal(app, *this, pane_group::pane_signal::Exited{});
        }));
}

bool TerminalPane::agent_running() const {
    const TerminalView& v = app_.read(view_);
    return v.has_session() && v.agent().has_value();
}

// Sends AgentWorking only when the working flag flips, but Changed on every call. A move between
// two states that are both not Working therefore sends Changed alone.
void TerminalPane::on_agent_changed() {
    const TerminalView& v = app_.read(view_);
    bool now = v.has_session() && v.agent_activity() == AgentActivity::Working;
    if (now != working_) {
        // Updated before the signal goes out, so a receiver that calls agent_working() already
        // gets the new value.
        working_ = now;
        std::optional<app_state::Harness> agent;
        if (v.has_session())
            agent = harness_of(v.agent());
        pane_group::send_pane_signal(
            app_, *this,
            pane_group::pane_signal::AgentWorking{
                now, agent, v.agent_activity() == AgentActivity::NeedsInput, std::nullopt});
    }
    pane_group::send_pane_signal(app_, *this, pane_group::pane_signal::Changed{});
}

namespace {

// The font size a pane's record gives its terminal under the window's zoom settings.
float font_size_for(const app_state::TerminalState& state, gui::App& app) {
    // Without a settings global the base is 16 and zoom is shared, which makes the font size 13.
    float base = 16;
    bool independent = false;
    if (const auto* settings = app.try_global<settings::Settings>()) {
        base = settings->config().font_size;
        independent = settings->config().independent_zoom;
    }
    return terminal_font_size(state.font_size, base, independent);
}

}  // namespace

std::vector<std::string> command_arguments(const std::string& program,
                                           const std::vector<std::string>& arguments) {
    // The status is saved straight away because the test that follows overwrites $?. The final
    // exit passes it on, so the shell ends with the program's own status; on 0 it ends without
    // waiting.
    static constexpr const char* kScript =
        "\"$@\"; status=$?; if [ \"$status\" -ne 0 ]; then printf '\\n[Exited with status %s. "
        "Press Return to close.]' \"$status\"; read -r _; fi; exit \"$status\"";
    // After -c and the script, sh fills $0, so the program is $1 and "$@" begins with it. For
    // program "my tool" and argument "a b" the list ends in sh, my tool, a b. Without the sh entry
    // the program would land in $0 and its first argument would be run instead.
    std::vector<std::string> out{"-c", kScript, "sh", program};
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

std::shared_ptr<TerminalPane> TerminalPane::for_command(
    const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const app_state::TerminalState& state, std::function<void(gui::App&)> on_exit,
    gui::Window& window, gui::App& app) {
    auto session = terminal_session::terminal_spawn(
        state.directory, "/bin/sh", command_arguments(program, arguments), environment, {});
    // A failed spawn still produces a view, one that carries the error text, so the caller gets a
    // pane either way.
    auto view =
        session ? TerminalView::with_session(window, app, state.directory, std::move(*session))
                : TerminalView::failed(window, app, state.directory,
                                       texts::kCouldNotStartShell + session.error().to_string());
    float font_size = font_size_for(state, app);
    app.update(view,
               [&](TerminalView& v, gui::Context<TerminalView>&) { v.set_font_size(font_size); });
    auto pane = std::make_shared<TerminalPane>(app, std::move(view));
    pane->on_command_exit_ = std::move(on_exit);
    return pane;
}

std::shared_ptr<TerminalPane> TerminalPane::make(const app_state::TerminalState& state,
                                                 gui::Window& window, gui::App& app) {
    float font_size = font_size_for(state, app);
    // Chooses between a view with a new shell and one that waits for its archive. Neither branch
    // blocks on the store.
    gui::Entity<TerminalView> view = [&] {
        if (!state.archive)
            return TerminalView::create(window, app, state.directory);
        auto v = TerminalView::awaiting_archive(window, app, state.directory, *state.archive);
        const auto* archives = app.try_global<terminal_archive::ArchiveGlobal>();
        // A missing store takes the same path as a failed read: the view gets an error to show and
        // keeps its archive id, so the next saved record still points at the row.
        if (!archives || !archives->service) {
            app.update(v, [](TerminalView& tv, gui::Context<TerminalView>& cx) {
                tv.restore(Error(texts::kArchivesUnavailable), cx);
            });
        } else {
            // The task holds the view weakly, so a pending read does not keep a discarded view
            // alive. The service is shared, so it lasts until the read and the removal are done.
            app.spawn([weak = v.downgrade(), service = archives->service, id = *state.archive](
                          gui::App& a) { return restore_archive(weak, service, id, a); })
                .detach();
        }
        return v;
    }();
    app.update(view,
               [&](TerminalView& v, gui::Context<TerminalView>&) { v.set_font_size(font_size); });
    return std::make_shared<TerminalPane>(app, std::move(view));
}

// Takes the values from the view, not from the record the pane was made with. After a cd the new
// directory is saved, and after a successful restore the archive id is empty.
app_state::PaneItemState TerminalPane::saved_state() {
    return app_.update(view_, [](TerminalView& v, gui::Context<TerminalView>&) {
        return app_state::TerminalState{v.current_directory(), v.font_size(), v.archive()};
    });
}

std::string TerminalPane::title() const {
    return terminal_title(agent_of(app_.read(view_)));
}

pane_group::PaneIcon TerminalPane::icon() const {
    if (auto harness = harness_of(agent_of(app_.read(view_))))
        return pane_group::pane_icon::Harness{*harness};
    return pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
}

void TerminalPane::focus(gui::Window& window) {
    window.focus(app_.read(view_).focus_handle());
}

gui::AnyElement TerminalPane::render(gui::Window&) {
    return gui::view(view_);
}

// Ends the view's session but keeps the view itself, so later calls such as live() still have
// something to read and find no session.
void TerminalPane::close() {
    app_.update(view_, [](TerminalView& v, gui::Context<TerminalView>& cx) { v.close(&cx.app()); });
}

// A session can still be there after its shell has ended, so its presence alone is not enough.
bool TerminalPane::live() const {
    const auto* s = app_.read(view_).session();
    return s && s->is_running();
}

bool TerminalPane::needs_attention() const {
    const TerminalView& v = app_.read(view_);
    return v.has_session() && v.agent_activity() == AgentActivity::NeedsInput;
}

bool TerminalPane::running() const {
    const auto* s = app_.read(view_).session();
    if (!s)
        return false;
    auto now = std::chrono::steady_clock::now();
    // The first call always asks. After a check at 0 s, a call at 0.4 s repeats the stored answer
    // and one at 1 s asks again, so the answer can be up to a second old.
    if (!running_checked_ || now - *running_checked_ >= 1s) {
        running_ = s->has_running_process();
        running_checked_ = now;
    }
    return running_;
}

uint32_t run_command_beside(pane_group::PaneGroup& group, uint32_t pane, const CommandRun& run,
                            float default_font_size, gui::Window& window, gui::App& app) {
    // Both checks come before any change to the group, so a refused call leaves its active pane as
    // it was.
    const pane_group::PaneItem* asking = group.item(pane);
    if (!asking || asking->kind() != app_state::PaneKind::Chat)
        return 0;
    // The split takes a side but no pane id and works from the active pane, so the asking pane has
    // to be active first.
    group.activate_pane(pane);
    app_state::TerminalState state{group.directory(),
                                   group.terminal_font_for_pane(default_font_size), std::nullopt};
    // The pane is made first: without room for it no process is started.
    const uint32_t created = group.split(layout::PaneSide::Right, pane_group::PaneItem(state));
    if (created == 0)
        return 0;
    // If the command cannot be started, this still returns a pane showing the error, and the
    // caller gets a nonzero id.
    auto content = TerminalPane::for_command(run.program, run.arguments, run.environment, state,
                                             run.on_exit, window, app);
    // Replaces the placeholder made by the split with the same record plus its live content; the
    // pane id stays the same. This must come before focusing, which needs the content in place.
    group.set_pane_item(created, pane_group::PaneItem(state, std::move(content)));
    group.activate_pane(created);
    group.focus_active(window);
    return created;
}

namespace {

// A kept terminal is titled by its kind alone: the agent it ran is known only to a live shell.
std::string saved_terminal_title(const app_state::PaneItemState&) {
    return pane_group::texts::kTerminal;
}

pane_group::PaneIcon saved_terminal_icon(const app_state::PaneItemState&) {
    return pane_group::pane_icon::Asset{pane_group::icons::kTerminal};
}

// The parameter hides the function of the same name here: the size is stored as given and clamped
// only when a pane is built from the record. The empty archive id makes that pane start a new
// shell.
app_state::PaneItemState fresh_terminal(const app_state::Path& directory,
                                        float terminal_font_size) {
    return app_state::TerminalState{directory, terminal_font_size, std::nullopt};
}

}  // namespace

// The menu handlers run after this function has returned, so they hold copy_all by value.
pane_group::PaneKindRecord terminal_pane_record() {
    // The shell's text is copied by the terminal's own action, so the focused terminal answers.
    auto copy_all = [](components::menu::PopupMenu& menu) {
        menu.push(pane_group::pane_menu_dispatch(pane_group::texts::kCopyAllText,
                                                 "icons/copy-2-fill.svg", "terminal::CopyAll"));
    };
    return {
        .name = texts::kTerminal,
        .facts = {.convert_icon = "icons/terminal-box-line.svg",
                  .content_inset = 8,
                  .title_bar = pane_group::TitleBarReach::Whole,
                  .finished_dot = true,
                  .pops_out = true},
        .header_menu =
            [copy_all](components::menu::PopupMenu& menu, const pane_group::PaneMenuSite&) {
                copy_all(menu);
                menu.separator();
            },
        .popout_menu = [copy_all](components::menu::PopupMenu& menu,
                                  const pane_group::PaneMenuSite&) { copy_all(menu); },
        .saved = {.title = saved_terminal_title,
                  .icon = saved_terminal_icon,
                  .fresh = fresh_terminal},
    };
}

void register_terminal_pane(gui::App& app) {
    terminal_view::register_terminal_actions(app);
    auto make = [](const app_state::PaneItemState& state, gui::Window& window,
                   gui::App& app) -> std::shared_ptr<pane_group::PaneContent> {
        // std::get throws if the record is of another kind, so this factory must be registered for
        // the Terminal kind only.
        return TerminalPane::make(std::get<app_state::TerminalState>(state), window, app);
    };
    pane_group::register_pane_kind(app, app_state::PaneKind::Terminal, terminal_pane_record(),
                                   {nullptr, make});
}

}  // namespace zephrin::terminal_view

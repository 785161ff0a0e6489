#include "startup/quit.h"

#include "agent/saved/conversation_store.h"
#include "app_state/store.h"
#include "base/log.h"
#include "common/file_watcher.h"
#include "gui/app/app.h"
#include "recent_directories/recent_directories.h"
#include "settings/settings.h"
#include "simulator/session.h"

namespace zephrin::startup {
namespace {

constexpr const char* kQuitTarget = "zephrin::app";

// Moves a writer into a cleanup that flushes and closes it; the writer is shared because the
// cleanup body may have to run here when no thread starts.
template <typename Writer>
std::shared_ptr<common::Completion> flush_and_close_later(common::CleanupRegistry& registry,
                                                          Writer writer) {
    auto shared = std::make_shared<Writer>(std::move(writer));
    return common::start_cleanup(registry, [shared] { shared->flush_and_close(); });
}

}  // namespace

bool shutdown_started(const gui::App& app) {
    const auto* registry = app.try_global<common::CleanupRegistry>();
    return registry && registry->shutdown.has_value();
}

common::ShutdownFuture quit_app(gui::App& app, const QuitSteps& steps) {
    auto& registry = app.default_global<common::CleanupRegistry>();
    if (registry.shutdown)
        return *registry.shutdown;
    // Marked first: a save or release below that re-enters the quit finds it started.
    registry.shutdown.emplace();
    log::info(kQuitTarget, "quitting");

    if (steps.save_session)
        steps.save_session();
    if (steps.close_modal_and_tasks)
        steps.close_modal_and_tasks();

    if (steps.session_store) {
        if (auto writer = steps.session_store->submit_session_with_checkpoint())
            registry.writer_cleanups.push_back(flush_and_close_later(registry, std::move(*writer)));
    }
    if (app.has_global<recent_directories::RecentDirectoriesGlobal>()) {
        auto service = app.update_global<recent_directories::RecentDirectoriesGlobal>(
            [](recent_directories::RecentDirectoriesGlobal& g, gui::App&) {
                return std::exchange(g.service, nullptr);
            });
        // Closing the queue ends the thread once the queued requests are done.
        if (service) {
            service->close();
            registry.writer_cleanups.push_back(
                common::start_cleanup(registry, [service] { service->join(); }));
        }
    }
    if (app.has_global<settings::Settings>()) {
        auto writer = app.update_global<settings::Settings>(
            [](settings::Settings& s, gui::App&) { return s.take_writer(); });
        if (writer)
            registry.writer_cleanups.push_back(flush_and_close_later(registry, std::move(*writer)));
    }
    if (steps.release_pane_groups)
        steps.release_pane_groups();
    // After the panes, whose documents and trees dropped their subscriptions.
    common::release_file_watcher(app, registry);
    // After the panes too, whose chats saved last; what they save while the agent layer winds
    // down stays in a short log.
    if (steps.agent_stores) {
        registry.writer_cleanups.push_back(common::start_cleanup(
            registry, [stores = steps.agent_stores] { agent::fold_conversation_log(*stores); }));
    }
    // The simulators the closed panes left running are shut down on their workers; each worker
    // is waited for like a process, within the two seconds.
    for (auto& wait : simulator::SimulatorSession::quit_sessions(app))
        registry.add_process_cleanup(common::start_cleanup(registry, std::move(wait)));

    auto writers = std::move(registry.writer_cleanups);
    auto processes = std::move(registry.process_cleanups);
    registry.writer_cleanups.clear();
    registry.process_cleanups.clear();
    common::ShutdownFuture done = *registry.shutdown;
    app.spawn([writers = std::move(writers), processes = std::move(processes),
               deadline = app.now() + kProcessCleanupLimit,
               done](gui::App& a) mutable -> gui::Task<void> {
           return common::finish_shutdown(a, std::move(writers), std::move(processes), deadline,
                                          done);
       })
        .detach();
    return done;
}

}  // namespace zephrin::startup

/*
 * Moves usage updates from the reader's channel into the `Home` global, and stops the reader at
 * quit. `start_usage_reader` makes the channel and passes its receiving end to `install_home`,
 * which sets the global before spawning the task that drains the channel. The task compares each
 * update with `Home` before writing, since a write redraws the windows. Refresh requests go the
 * other way, as a wake of the reader, and give an error once the reader is missing or
 * `reader_gone` is set.
 */
#include "usage_history/usage_state.h"

#include "common/file_watcher.h"
#include "gui/window/window.h"

namespace zephrin::usage_history {

namespace {

// With this many updates waiting, the reader's `send_blocking` holds its caller until the task
// takes one, so updates can't pile up in memory.
constexpr size_t kUpdateRoom = 2;

gui::Task<void> home_usage_refresh_task(gui::App& app, gui::Receiver<UsageUpdate> updates) {
    for (;;) {
        std::optional<UsageUpdate> update = co_await updates.recv();
        if (!update)
            break;
        // An update that changes nothing is dropped before the global is touched: updating it
        // would redraw every window.
        const Home* home = app.try_global<Home>();
        if (!home || !usage_update_changes(*home, *update))
            continue;
        app.update_global<Home>(
            [&](Home& h, gui::App&) { apply_usage_update(h, std::move(*update)); });
    }
    if (app.has_global<Home>() && !app.is_quitting())
        app.update_global<Home>([](Home& home, gui::App&) { home.reader_gone = true; });
}

}  // namespace

bool usage_update_changes(const Home& home, const UsageUpdate& update) {
    // Totals are compared by value, so a new but equal set counts as no change. An update without
    // totals says nothing about them and leaves the old snapshot standing.
    const bool same_snapshot = !update.totals || *update.totals == *home.snapshot;
    return !(update.refreshing == home.refreshing && update.error == home.error && same_snapshot);
}

bool apply_usage_update(Home& home, UsageUpdate update) {
    if (!usage_update_changes(home, update))
        return false;
    // A new object replaces the old one instead of altering it, so whoever still holds the earlier
    // pointer keeps a consistent set of totals.
    if (update.totals)
        home.snapshot = std::make_shared<const UsageTotals>(std::move(*update.totals));
    home.refreshing = update.refreshing;
    // An update can clear `loading` but not set it: true stays true while `refreshing` is true,
    // the first false clears it, and a later true leaves it cleared until `request_usage_refresh`.
    home.loading = home.loading && update.refreshing;
    home.error = std::move(update.error);
    return true;
}

void request_usage_refresh(Home& home) {
    if (!home.reader || home.reader_gone) {
        home.refreshing = false;
        home.loading = false;
        home.error = kReaderStopped;
        return;
    }
    home.reader->wake();
    home.refreshing = true;
    home.loading = true;
    home.error.reset();
}

void wake_usage_history(gui::App& app) {
    const auto* home = app.try_global<Home>();
    if (home && home->reader && !home->reader_gone)
        home->reader->wake();
}

void install_home(gui::App& app, gui::Receiver<UsageUpdate> updates,
                  std::shared_ptr<agent::usage_history::UsageReader> reader,
                  std::optional<std::string> error) {
    Home home;
    home.reader = std::move(reader);
    if (error) {
        home.error = std::move(error);
        home.refreshing = false;
    }
    home.redraw = app.observe_global<Home>([](gui::App& a) {
        for (gui::Window* w : gui::windows(a))
            w->refresh();
    });
    home.quit_hook = app.on_quit([](gui::App& a) -> gui::Task<void> {
        std::shared_ptr<agent::usage_history::UsageReader> reader;
        if (a.has_global<Home>()) {
            a.update_global<Home>([&](Home& h, gui::App&) {
                // The reader is moved out of the global so that the background closure owns it;
                // `stop` joins its thread and would hold up the main thread here.
                h.task.reset();
                reader = std::move(h.reader);
            });
        }
        if (!reader)
            return a.background_spawn([] {});
        return a.background_spawn([reader = std::move(reader)] { reader->stop(); });
    });
    app.set_global(std::move(home));
    // Spawned after `set_global`, because the task drops an update that finds no `Home`.
    auto task = app.spawn([updates = std::move(updates)](gui::App& a) mutable {
        return home_usage_refresh_task(a, std::move(updates));
    });
    app.update_global<Home>([&](Home& h, gui::App&) { h.task = std::move(task); });
}

void start_usage_reader(gui::App& app, const Result<std::filesystem::path>& state_dir) {
    auto [sender, receiver] = gui::bounded_channel<UsageUpdate>(kUpdateRoom);
    std::shared_ptr<agent::usage_history::UsageReader> reader;
    std::optional<std::string> error;
    if (state_dir) {
        // Without a watcher the reader still runs, and reports why it cannot follow the files.
        auto watcher = common::file_watcher(app);
        auto started = agent::usage_history::UsageReader::start(
            *state_dir / "usage.sqlite3", watcher ? *watcher : nullptr,
            [sender](UsageUpdate u) { return sender.send_blocking(std::move(u)); });
        if (started)
            reader = std::move(*started);
        else
            error = kReaderNotStarted;
    } else {
        error = kReaderNotStarted;
    }
    install_home(app, std::move(receiver), std::move(reader), std::move(error));
}

}  // namespace zephrin::usage_history

/*
 * Runs update checks and installs as coroutines that hand blocking work to the background and
 * write what comes back into the one global Updater. install() has to come first, since it creates
 * that global and decides whether this build may update at all. A check then stores a newer
 * release and makes it Available, install_update() turns that into a job moving through Installing
 * to ReadyToRestart or back, and relaunch_after_exit() acts on the last state. The label functions
 * at the end derive their text from the same state.
 */
#include "updater/updater.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "gui/app/app.h"
#include "gui/executor/channel.h"
#include "updater/install.h"
#include "updater/texts.h"

namespace zephrin::updater {
namespace {

// Where releases come from and the key they are signed with are deployment settings of the
// build (ZEPHRIN_UPDATE_HOST, ZEPHRIN_UPDATE_KEY); a build without them names a host that does
// not resolve and has no key at all. No stand-in key is built in: any key whose private half
// anyone could know would let anyone sign an update, so a build without one refuses them all.
#ifndef ZEPHRIN_UPDATE_HOST
#define ZEPHRIN_UPDATE_HOST "releases.zephrin.invalid"
#endif
#ifndef ZEPHRIN_UPDATE_KEY
#define ZEPHRIN_UPDATE_KEY ""
#endif

// The raw key of 64 hexadecimal digits; empty (nothing verifies) when it is not one.
std::string key_from_hex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The fixed even length also keeps hex[i + 1] in range in the loop below.
    if (hex.size() != 64)
        return {};
    std::string key;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]);
        int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        // Two digits make one byte, high one first: "1f" gives 1 * 16 + 15 = 31.
        key.push_back(static_cast<char>(high * 16 + low));
    }
    return key;
}

// Callers pass lambdas that capture locals by reference and read the results right after, so f has
// to run before this returns.
template <typename F>
void change(gui::App& app, F f) {
    app.update_global<Updater>([&](Updater& u, gui::App&) { f(u); });
}

gui::Task<CheckOutcome> update_check_task(gui::App& app, bool manual) {
    gui::TimePoint started = app.now();
    // A copy, so the background job owns its function and does not reach into the global from
    // another thread.
    auto fetch = Updater::global(app).source.fetch;
    gui::Task<Result<std::optional<Release>>> fetching = app.background_spawn(std::move(fetch));
    Result<std::optional<Release>> fetched = co_await fetching;
    if (fetched.ok()) {
        change(app, [&](Updater& u) {
            // A check may finish while an install runs or waits for the restart; its release and
            // status must then stay as they are.
            if (u.status == UpdateStatus::Available || u.status == UpdateStatus::Idle) {
                if (*fetched && is_newer((*fetched)->version)) {
                    u.release = **fetched;
                    u.status = UpdateStatus::Available;
                } else {
                    u.release.reset();
                    u.status = UpdateStatus::Idle;
                }
            }
            if (!u.dismissed_during_check && u.status != UpdateStatus::Idle)
                u.notice_visible = true;
        });
    }
    if (manual) {
        // If the fetch took 400 ms, 1100 ms remain; after 2 s the rest is negative and there is no
        // wait.
        auto rest = started + kManualCheckMinimum - app.now();
        if (rest > gui::Duration::zero())
            co_await gui::timer(rest);
    }
    CheckOutcome outcome = CheckOutcome::Failed;
    change(app, [&](Updater& u) {
        // Cleared after the wait, on failure too: until here the label says a check runs and a
        // second check is turned down.
        u.checking.reset();
        if (!fetched.ok())
            return;
        if (u.status == UpdateStatus::Idle) {
            outcome = CheckOutcome::UpToDate;
            return;
        }
        outcome = CheckOutcome::UpdateKnown;
        // Tested again because the notice can be dismissed during the wait above.
        if (!u.dismissed_during_check)
            u.notice_visible = true;
    });
    co_return outcome;
}

gui::Task<void> install_update_task(gui::App& app, InstallRequest request,
                                    gui::Receiver<float> progress) {
    gui::Task<Result<void>> installing =
        app.background_spawn([request = std::move(request)] { return install_release(request); });
    // Drains progress until the channel ends, so that no late value can overwrite the final status
    // set below.
    while (auto value = co_await progress.recv())
        Updater::set_status(app, UpdateStatus::Installing, *value);
    Result<void> installed = co_await installing;
    if (installed.ok()) {
        Updater::set_status(app, UpdateStatus::ReadyToRestart, 1);
        co_return;
    }
    std::fprintf(stderr, "%s%s\n", texts::kUpdateFailed, installed.error().to_string().c_str());
    // The release is left in place, so the same update can be tried again.
    Updater::set_status(app, UpdateStatus::Available, 0);
}

}  // namespace

UpdateSource default_update_source() {
    UpdateSource source;
    source.host = ZEPHRIN_UPDATE_HOST;
    source.public_key = key_from_hex(ZEPHRIN_UPDATE_KEY);
    return source;
}

void Updater::install(gui::App& app, UpdateSource source) {
    Updater u;
    if (!source.fetch) {
        // Host and authority file are captured by value, because source is moved into the global
        // further down.
        source.fetch = [host = source.host, ca = source.ca_file] {
            return fetch_latest_release(host, ca);
        };
    }
    if (!source.download) {
        source.download = [ca = source.ca_file](const std::string& url, const ChunkSink& sink) {
            return http_download(url, sink, ca);
        };
    }
    if (!source.executable)
        source.executable = current_executable;
    auto exe = source.executable();
    u.source = std::move(source);
    // The missing key is tested first and wins when the folder is read-only as well.
    if (u.source.public_key.size() != kPublicKeySize)
        u.blocked = UpdateBlock::NoReleaseKey;
    else if (!exe.ok() || !install_folder_writable(*exe))
        u.blocked = UpdateBlock::ReadOnlyInstall;
    app.set_global(std::move(u));
}

const Updater& Updater::global(const gui::App& app) {
    return app.global<Updater>();
}

std::optional<gui::Task<CheckOutcome>> Updater::check_for_updates(gui::App& app, bool manual) {
    // Tests presence, not the value: an automatic check stores false and still counts as running.
    if (!app.has_global<Updater>() || global(app).checking)
        return std::nullopt;
    change(app, [&](Updater& u) {
        // Set before the task is spawned, so a second call is refused at once; update_check_task
        // clears it.
        u.checking = manual;
        u.dismissed_during_check = false;
    });
    return app.foreground_executor().spawn(update_check_task(app, manual));
}

void Updater::dismiss(gui::App& app) {
    change(app, [](Updater& u) {
        u.notice_visible = false;
        // Remembered just for a running check, whose result would otherwise show the notice again.
        // The next check resets it.
        u.dismissed_during_check = u.checking.has_value();
    });
}

void Updater::set_status(gui::App& app, UpdateStatus status, float progress) {
    change(app, [&](Updater& u) {
        u.status = status;
        u.progress = progress;
    });
}

void Updater::install_update(gui::App& app) {
    const Updater& current = global(app);
    if (current.status != UpdateStatus::Available || !current.release ||
        current.blocked != UpdateBlock::None)
        return;
    // Asked again at install time; the path found at launch served only to decide whether the
    // install is blocked.
    auto exe = current.source.executable();
    if (!exe.ok()) {
        std::fprintf(stderr, "%s%s\n", texts::kUpdateFailed, exe.error().to_string().c_str());
        return;
    }
    auto [tx, rx] = gui::unbounded_channel<float>();
    InstallRequest request;
    request.release = *current.release;
    request.executable = *exe;
    request.public_key = current.source.public_key;
    request.download = current.source.download;
    // std::function needs a copyable target; through the shared pointer, copies of the callback
    // feed the same sender.
    request.progress = [tx = std::make_shared<gui::Sender<float>>(std::move(tx))](float p) {
        (void)tx->try_send(p);
    };
    auto task = app.foreground_executor().spawn(
        install_update_task(app, std::move(request), std::move(rx)));
    change(app, [&](Updater& u) {
        u.install_task = std::move(task);
        // Set here rather than by the task's first progress value, so a repeated call already
        // fails the status test at the top.
        u.status = UpdateStatus::Installing;
        u.progress = 0;
        // Recorded before the install has succeeded, which is why relaunch_after_exit() also
        // demands ReadyToRestart.
        u.installed_executable = *exe;
    });
}

void Updater::relaunch_after_exit(gui::App& app) {
    const Updater& u = global(app);
    if (u.status != UpdateStatus::ReadyToRestart || !u.installed_executable)
        return;
    // The waiter must exist before this process is told to quit; if it cannot be started, the
    // process keeps running.
    auto waiter = start_relaunch_waiter(*u.installed_executable);
    if (!waiter.ok()) {
        std::fprintf(stderr, "%s%s\n", texts::kUpdateFailed, waiter.error().to_string().c_str());
        return;
    }
    // The writing end stays open until this process ends; that end starts the new build.
    (void)*waiter;
    ::kill(::getpid(), SIGTERM);
}

std::optional<std::string_view> update_refusal(const Updater& u) {
    switch (u.blocked) {
        case UpdateBlock::None:
            return std::nullopt;
        case UpdateBlock::ReadOnlyInstall:
            return texts::kUpdateReadOnly;
        case UpdateBlock::NoReleaseKey:
            return texts::kNoReleaseKey;
    }
    return std::nullopt;
}

std::optional<std::string> update_status_label(const Updater& u) {
    // Automatic checks stay silent: the checking label needs a check that is both present and
    // manual.
    bool manual = u.checking && *u.checking;
    switch (u.status) {
        case UpdateStatus::Available:
            // A manual check hides the offer and the refusal for its duration, but not the labels
            // of an install under way or done.
            if (manual)
                return std::string(texts::kChecking);
            if (auto refusal = update_refusal(u))
                return std::string(*refusal);
            return std::string(texts::kUpdate);
        case UpdateStatus::Installing:
            return std::string(texts::kUpdating);
        case UpdateStatus::ReadyToRestart:
            return std::string(texts::kRestartToUpdate);
        case UpdateStatus::Idle:
            if (manual)
                return std::string(texts::kChecking);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zephrin::updater

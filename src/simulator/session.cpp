/*
 * Runs one simulator session per device id and shares it among the views that attach. `start`
 * sends an open command to the worker and awaits the reply in a task, `opened` then follows
 * wake-ups and polls the device, and the last `detach` begins a delayed `shutdown`. The tasks are
 * held by the session and reach it through a weak handle, so clearing `tasks_` stops them. At quit
 * the sessions leave the registry and their workers are joined on separate threads.
 */
#include "simulator/session.h"

#include <chrono>
#include <thread>

#include "base/panic.h"
#include "gui/app/app.h"
#include "gui/executor/channel.h"

namespace zephrin::simulator {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartupLimit = 60s;
constexpr auto kDisplayLimitSeconds = 30;
constexpr auto kCloseDelay = 10s;

gui::Task<void> wait_for_workers(gui::App& app) {
    auto cleanup = SimulatorSession::shutdown_all(app);
    // One deadline covers all workers: each wait gets only what remains of `kQuitWait`, so several
    // slow workers do not add up their waits.
    const gui::TimePoint until = app.now() + kQuitWait;
    for (size_t i = 0; i < cleanup.workers && cleanup.done; ++i) {
        const gui::TimePoint now = app.now();
        if (now >= until)
            co_return;
        auto got = co_await cleanup.done->recv_or_timeout(until - now);
        if (!got.value)
            co_return;
    }
}

SimulatorRegistry& registry(gui::App& app) {
    auto& r = app.default_global<SimulatorRegistry>();
    if (!r.factory)
        r.factory = system_worker_factory();
    // Installed with the first session: nothing runs at quit for an app that never had one.
    if (!r.quit)
        r.quit.emplace(app.on_quit([](gui::App& a) { return wait_for_workers(a); }));
    return r;
}

}  // namespace

WorkerFactory system_worker_factory() {
    return [](const std::string& udid) {
        SimulatorBackend backend;
        backend.udid = udid;
        backend.open = [](const std::string& id, uint32_t orientation) {
            return open_simulator_device(system_device_tools(), id, orientation);
        };
        backend.shutdown = [](const std::string& id) {
            return shutdown_simulator_device(system_device_tools(), id);
        };
        return SimulatorWorker::spawn(std::move(backend));
    };
}

gui::Entity<SimulatorSession> SimulatorSession::attach(const SimulatorDevice& device,
                                                       gui::App& app) {
    auto& reg = registry(app);
    if (auto it = reg.sessions.find(device.udid); it != reg.sessions.end()) {
        gui::Entity<SimulatorSession> session = it->second;
        app.update(session, [](SimulatorSession& s, gui::Context<SimulatorSession>& cx) {
            // The old count tells a first user from a further one; only a first user restarts a
            // session, and only one that is shut down. If the worker is still busy with that
            // shutdown, the new open command is sent after it.
            const size_t before = s.users_++;
            // A view joining within the delay keeps the device running.
            s.close_timer_.reset();
            if (before == 0 && s.status_ == SimulatorStatus::ShutDown)
                s.start(cx);
        });
        return session;
    }
    auto session = app.new_entity<SimulatorSession>(SimulatorSession(device, reg.factory));
    app.update(session, [](SimulatorSession& s, gui::Context<SimulatorSession>& cx) {
        s.users_ = 1;
        s.start(cx);
    });
    registry(app).sessions.emplace(device.udid, session);
    return session;
}

void SimulatorSession::fail(std::string text, gui::Context<SimulatorSession>& cx) {
    status_ = SimulatorStatus::Failed;
    failure_ = std::move(text);
    cx.notify();
}

void SimulatorSession::start(gui::Context<SimulatorSession>& cx) {
    // Stops what an earlier run left behind, including a wait for a shutdown reply, whose error
    // could otherwise fail the restarted session.
    tasks_.clear();
    native_.reset();
    status_ = SimulatorStatus::Starting;
    failure_.clear();
    // The worker outlives a shutdown and is used again; one is spawned only when none is held, as
    // after a failed spawn.
    if (!worker_) {
        auto spawned = factory_(device_.udid);
        if (!spawned) {
            fail("Could not start simulator worker: " + spawned.error().message(), cx);
            return;
        }
        worker_ = std::move(*spawned);
    }
    auto [reply_tx, reply_rx] = gui::bounded_channel<Result<OpenedSimulator>>(1);
    // A worker that has ended drops the command, and with it the reply's sender.
    (void)worker_->send(OpenCommand{orientation_, std::move(reply_tx)});
    tasks_.push_back(cx.spawn([rx = std::move(reply_rx)](gui::WeakEntity<SimulatorSession> self,
                                                         gui::App& app) mutable -> gui::Task<void> {
        auto got = co_await rx.recv_or_timeout(kStartupLimit);
        std::optional<OpenedSimulator> display;
        std::string text;
        if (got.value) {
            if (*got.value)
                display.emplace(std::move(*std::move(*got.value)));
            else
                text = got.value->error().message();
        } else {
            text = std::string(got.timed_out ? kStartupTimedOut : kStartupEnded);
            // This finished task outlives its wait, so the channel is closed here: a display the
            // worker opens late is refused, or dropped if already queued, and closes at once.
            rx.close();
        }
        // A session gone meanwhile drops what came: an opened display closes at once.
        (void)self.update(app, [&](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
            if (display)
                s.opened(std::move(*display), c);
            else
                s.fail(std::move(text), c);
        });
    }));
    cx.notify();
}

void SimulatorSession::opened(OpenedSimulator opened, gui::Context<SimulatorSession>& cx) {
    status_ = SimulatorStatus::WaitingForDisplay;
    native_ = std::move(opened.native);
    tasks_.push_back(cx.spawn([rx = std::move(opened.wakes)](
                                  gui::WeakEntity<SimulatorSession> self,
                                  gui::App& app) mutable -> gui::Task<void> {
        // Ends when the channel closes or the session is gone. The first wake marks the display as
        // running; one that comes after a failure or shutdown leaves that status alone and only
        // notifies.
        while (co_await rx.recv()) {
            bool alive = self.update(app,
                                     [](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
                                         if (s.status_ == SimulatorStatus::WaitingForDisplay)
                                             s.status_ = SimulatorStatus::Running;
                                         c.notify();
                                     })
                             .ok();
            if (!alive)
                co_return;
        }
    }));
    tasks_.push_back(
        cx.spawn([](gui::WeakEntity<SimulatorSession> self, gui::App& app) -> gui::Task<void> {
            // The display limit counts from here, once the device has opened, not from `start`.
            const gui::TimePoint since = app.now();
            for (;;) {
                co_await gui::timer(1s);
                bool keep_going = false;
                if (!self.update(app,
                                 [&](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
                                     s.watch(since, c, keep_going);
                                 })
                         .ok() ||
                    !keep_going)
                    co_return;
            }
        }));
    cx.notify();
}

// Runs about once a second, and polling goes on only if the last line is reached. The seconds are
// truncated, so 29.9 s is still in time and 30 s is not.
void SimulatorSession::watch(gui::TimePoint since, gui::Context<SimulatorSession>& cx,
                             bool& keep_going) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(cx.app().now() - since);
    const bool timed_out = whole.count() >= kDisplayLimitSeconds;
    if (!native_) {
        if (status_ == SimulatorStatus::WaitingForDisplay && timed_out)
            fail(std::string(kNoFrame), cx);
        return;
    }
    // Tested before the time limit, so a device that is no longer booted ends as ShutDown and not
    // as a missing frame. The worker is kept for a later start.
    if (!zephrin_sim_booted(native_->handle())) {
        native_.reset();
        status_ = SimulatorStatus::ShutDown;
        cx.notify();
        return;
    }
    if (status_ == SimulatorStatus::WaitingForDisplay && timed_out) {
        native_.reset();
        fail(std::string(kNoFrame), cx);
        return;
    }
    keep_going = true;
}

void SimulatorSession::detach(gui::Context<SimulatorSession>& cx) {
    // Keeps the count from going below zero, also for a view that leaves after `quit_sessions` has
    // set it to 0.
    if (users_ == 0)
        return;
    if (--users_ > 0)
        return;
    // With two views, the first to leave takes the count from 2 to 1 and nothing more happens; the
    // second reaches 0 and starts this 10 s wait, which `attach` cancels by resetting the timer.
    close_timer_ =
        cx.spawn([](gui::WeakEntity<SimulatorSession> self, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kCloseDelay);
            // The shutdown drops this very task, so it runs once the task has ended.
            app.defer_to_next_turn([self](gui::App& a) {
                (void)self.update(a, [](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
                    s.shutdown(c);
                });
            });
        });
}

void SimulatorSession::set_orientation(uint32_t orientation, gui::Context<SimulatorSession>& cx) {
    // Keeps the low two bits, so 5 becomes 1. The worker gets the value with the next open
    // command; nothing is sent to it here.
    orientation_ = orientation & 3;
    cx.notify();
}

// Can run with users still attached; the session then stays registered as ShutDown. Tasks and the
// native handle go before the command is sent, so no poll or wake acts on the session while the
// device goes down.
void SimulatorSession::shutdown(gui::Context<SimulatorSession>& cx) {
    close_timer_.reset();
    tasks_.clear();
    native_.reset();
    status_ = SimulatorStatus::ShutDown;
    failure_.clear();
    // Without a worker there is no reply to wait for, so an unused session leaves the registry
    // here and not in `worker_shut_down`.
    if (!worker_) {
        if (users_ == 0)
            registry(cx.app()).sessions.erase(device_.udid);
        cx.notify();
        return;
    }
    auto [reply_tx, reply_rx] = gui::bounded_channel<Result<void>>(1);
    (void)worker_->send(ShutdownCommand{std::move(reply_tx)});
    tasks_.push_back(cx.spawn([rx = std::move(reply_rx)](gui::WeakEntity<SimulatorSession> self,
                                                         gui::App& app) mutable -> gui::Task<void> {
        auto reply = co_await rx.recv();
        Result<void> result =
            reply ? std::move(*reply) : Result<void>(Error(std::string(kWorkerEnded)));
        (void)self.update(app, [&](SimulatorSession& s, gui::Context<SimulatorSession>& c) {
            s.worker_shut_down(std::move(result), c);
        });
    }));
    cx.notify();
}

void SimulatorSession::worker_shut_down(Result<void> result, gui::Context<SimulatorSession>& cx) {
    // The count is read when the reply arrives, so views that left meanwhile are taken into
    // account. Until this point the session stays registered, and a view attaching during the
    // shutdown finds it and its worker instead of creating a second one for the same device.
    if (users_ == 0) {
        // The worker already wrote a failure to standard error; with no pane it goes no further.
        registry(cx.app()).sessions.erase(device_.udid);
        return;
    }
    if (!result)
        fail(result.error().message(), cx);
}

std::vector<std::function<void()>> SimulatorSession::quit_sessions(gui::App& app) {
    std::vector<std::function<void()>> waits;
    if (!app.has_global<SimulatorRegistry>())
        return waits;
    auto* reg = &app.default_global<SimulatorRegistry>();
    // The registry is emptied before the loop, so a lookup during the updates finds no session
    // that is going away; `clear` gives the moved-from map a known state.
    auto sessions = std::move(reg->sessions);
    reg->sessions.clear();
    for (auto& [udid, session] : sessions) {
        app.update(session, [&](SimulatorSession& s, gui::Context<SimulatorSession>&) {
            s.close_timer_.reset();
            s.tasks_.clear();
            s.native_.reset();
            s.users_ = 0;
            std::shared_ptr<SimulatorWorker> worker = std::move(s.worker_);
            if (!worker)
                return;
            // A session already ShutDown has either sent its command or found the device no longer
            // booted, so no second command is needed.
            if (s.status_ != SimulatorStatus::ShutDown) {
                // Nobody waits for the answer: the worker still shuts the device down.
                auto [tx, rx] = gui::bounded_channel<Result<void>>(1);
                (void)worker->send(ShutdownCommand{std::move(tx)});
            }
            // The queued commands finish on the worker; the cleanup thread waits for them.
            waits.push_back([worker = std::move(worker)] { worker->join(); });
        });
    }
    return waits;
}

SimulatorSession::Cleanup SimulatorSession::shutdown_all(gui::App& app) {
    Cleanup cleanup;
    auto [done_tx, done_rx] = gui::unbounded_channel<bool>();
    for (auto& wait : quit_sessions(app)) {
        ++cleanup.workers;
        // `join` blocks, so each worker gets its own thread and the joins run side by side. The
        // threads are detached, which lets `wait_for_workers` give up at its limit without joining
        // them.
        std::thread([wait = std::move(wait), done = done_tx]() mutable {
            set_current_thread_name("zephrin-cleanup");
            wait();
            (void)done.try_send(true);
        }).detach();
    }
    cleanup.done.emplace(std::move(done_rx));
    return cleanup;
}

}  // namespace zephrin::simulator

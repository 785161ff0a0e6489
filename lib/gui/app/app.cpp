/*
 * Holds the App's entities, handlers and globals, and turns changes to them into queued effects
 * delivered one at a time. An entity's value sits in a slot named by index and generation;
 * updating it means leasing the value out and restoring it afterwards. Notifies, events, deferred
 * calls and global changes wait in one queue that flush_effects() drains, and entities whose last
 * handle went are released whenever that queue runs empty. Handlers run from that loop, so they
 * may queue more work, subscribe or drop handles freely. Quitting runs the quit handlers, waits
 * for their tasks up to a deadline and then calls the exit hook.
 */
#include "gui/app/app.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/panic.h"
#include "gui/executor/channel.h"

namespace gui {

namespace detail {

std::string type_name(zephrin::TypeKey type) {
    return std::string(type.name());
}

// Collects entities whose last strong handle went (on any thread) and makes sure the App flushes
// soon, so their release hooks run even when no update is under way.
class AppReleaseSink final : public ReleaseSink {
public:
    AppReleaseSink(App* app, Dispatcher& dispatcher) : app_(app), dispatcher_(dispatcher) {}

    void released(EntityId id) override {
        bool post = false;
        {
            std::lock_guard lock(mutex_);
            ids_.push_back(id);
            // Only the first release since the last take() posts a flush; later ones just join
            // ids_. Three handles dropped in a row give three ids and one post.
            post = !flush_posted_;
            flush_posted_ = true;
        }
        // Posted after the mutex is let go, because the flush comes back into take(), which locks
        // it again.
        if (post) {
            // The post may run after the sink is gone or after ~App has called detach_app(), so it
            // holds the sink weakly and checks app_ before using it.
            dispatcher_.post([weak = weak_from_this_sink()] {
                auto self = weak.lock();
                if (self && self->app_)
                    self->app_->flush_effects();
            });
        }
    }

    // Clearing the flag under the same lock that empties the list means an id arriving right
    // afterwards posts a new flush and is not left behind.
    std::vector<EntityId> take() {
        std::lock_guard lock(mutex_);
        flush_posted_ = false;
        return std::exchange(ids_, {});
    }

    void detach_app() { app_ = nullptr; }
    void set_self(const std::shared_ptr<AppReleaseSink>& self) { self_ = self; }

private:
    std::weak_ptr<AppReleaseSink> weak_from_this_sink() const { return self_; }

    App* app_;  // main thread only
    Dispatcher& dispatcher_;
    std::mutex mutex_;
    std::vector<EntityId> ids_;
    bool flush_posted_{false};
    // Weak, since a shared pointer to itself would keep the sink alive for ever.
    std::weak_ptr<AppReleaseSink> self_;
};

}  // namespace detail

namespace {

constexpr const char* kLogTarget = "gui::app";

std::string describe(EntityId id, zephrin::TypeKey type) {
    return fmt::format("entity {}v{} of type {}", id.index, id.generation, detail::type_name(type));
}

// Runs one quit handler's task and reports its end.
Task<void> signal_when_done(Task<void> task, Sender<int> done) {
    co_await std::move(task);
    (void)done.try_send(1);
}

}  // namespace

App::App(Dispatcher& dispatcher)
    : dispatcher_(dispatcher),
      foreground_(std::make_unique<ForegroundExecutor>(dispatcher)),
      background_(std::make_unique<BackgroundExecutor>(dispatcher, *foreground_)),
      release_sink_(std::make_shared<detail::AppReleaseSink>(this, dispatcher)) {
    // Done here and not in the sink's constructor, as the shared pointer that owns the sink exists
    // only once make_shared has returned.
    release_sink_->set_self(release_sink_);
}

App::~App() {
    // Subscriptions and pending posts check these and become no-ops from here on.
    alive_.reset();
    release_sink_->detach_app();
    quit_waiter_.reset();
    quit_tasks_.clear();
    // Globals first (windows and other holders of views live there), then entity values (they
    // may own tasks and subscriptions), then detached tasks.
    {
        // Moved to a local first, so that destructors reaching back into the App do not touch the
        // map being cleared.
        auto globals = std::move(globals_);
        globals.clear();
    }
    // Destroying values can run code that puts new values into slots, so the sweep repeats until a
    // pass finds none. Values are gathered before any is destroyed, which keeps slots_ from
    // changing under the inner loop.
    for (;;) {
        std::vector<std::unique_ptr<detail::AnyValue>> values;
        for (auto& slot : slots_) {
            if (slot.value)
                values.push_back(std::move(slot.value));
            slot.state = SlotState::Free;
        }
        if (values.empty())
            break;
        values.clear();
    }
    effects_.clear();
    foreground_.reset();
}

void App::check_main_thread() const {
    if (!dispatcher_.is_main_thread())
        zephrin::panic("the App was used off the main thread");
}

void App::check_not_quitting() const {
    if (quitting_)
        zephrin::panic("a task was spawned after the application began quitting");
}

// ---- Entities

std::shared_ptr<detail::EntityAnchor> App::allocate(zephrin::TypeKey type) {
    uint32_t index;
    if (!free_slots_.empty()) {
        index = free_slots_.back();
        free_slots_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.state = SlotState::Building;
    slot.type = type;
    auto anchor = std::make_shared<detail::EntityAnchor>(EntityId{index, slot.generation}, type,
                                                         release_sink_);
    slot.anchor = anchor;
    return anchor;
}

// Returns the slot only if `id` is current and its value is in place; stale ids, entities still
// being built and entities already leased all panic. `action` is the verb for the message, as in
// "was updated after it was released". The reference is good only until slots_ grows.
App::Slot& App::slot_for(EntityId id, zephrin::TypeKey type, const char* action) const {
    if (id.index >= slots_.size() || slots_[id.index].generation != id.generation ||
        slots_[id.index].state == SlotState::Free) {
        zephrin::panic(fmt::format("{} was {} after it was released", describe(id, type), action));
    }
    Slot& slot = slots_[id.index];
    switch (slot.state) {
        case SlotState::Building:
            zephrin::panic(
                fmt::format("{} was {} while it was being built", describe(id, type), action));
        case SlotState::Updating:
            zephrin::panic(fmt::format(
                "{} was {} during its own update (re-entrant update of the same entity)",
                describe(id, type), action));
        default:
            break;
    }
    return slot;
}

// Moves the value out, leaving the slot empty and marked Updating, so a second lease of the same
// entity panics in slot_for(). Each lease must be followed by restore() with the same id and
// value.
std::unique_ptr<detail::AnyValue> App::lease(EntityId id, zephrin::TypeKey type) {
    Slot& slot = slot_for(id, type, "updated");
    slot.state = SlotState::Updating;
    return std::move(slot.value);
}

// Looks the slot up afresh, since slots_ may have been reallocated while the value was out. Only
// the index is used, so `id` must be one whose slot is waiting for its value.
void App::restore(EntityId id, std::unique_ptr<detail::AnyValue> value) {
    Slot& slot = slots_[id.index];
    slot.value = std::move(value);
    slot.state = SlotState::Live;
}

// Only the innermost tracking scope records the read; outer scopes do not see what a nested one
// collected.
void App::record_access(EntityId id) const {
    if (!access_stack_.empty())
        access_stack_.back().push_back(id);
}

void App::begin_access_tracking() {
    access_stack_.emplace_back();
}

// Closes the innermost scope and returns its ids sorted, each once: reads of 5, 2, 5 come back as
// 2, 5. Without an open scope the result is empty.
std::vector<EntityId> App::end_access_tracking() {
    if (access_stack_.empty())
        return {};
    auto ids = std::move(access_stack_.back());
    access_stack_.pop_back();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void App::release_entity(EntityId id) {
    if (id.index >= slots_.size())
        return;
    {
        Slot& slot = slots_[id.index];
        if (slot.generation != id.generation || slot.state == SlotState::Free)
            return;
        // The value object lives on the heap, so the pointer survives slots_ growing while
        // hooks create entities.
        if (slot.value)
            run_handlers(HandlerKind::Release, id, zephrin::TypeKey::of<void>(), slot.value->get());
    }
    // Only now, after the release hooks have run, since they are stored in this same entry.
    entity_handlers_.erase(id);
    pending_notifies_.erase(id);
    // Fetched again because a hook that created an entity may have moved slots_.
    Slot& slot = slots_[id.index];
    auto value = std::move(slot.value);
    slot.state = SlotState::Free;
    slot.type = zephrin::TypeKey::of<void>();
    slot.anchor.reset();
    // From here every id handed out for the old entity is stale, before the slot can be reused.
    ++slot.generation;
    free_slots_.push_back(id.index);
    // Last, so that code run by the value's destructor finds the slot already free and may even
    // allocate it again.
    value.reset();  // may release further entities; the flush loop picks them up
}

// ---- Handlers

std::vector<detail::HandlerPtr>* App::handler_list(HandlerKind kind, EntityId id,
                                                   zephrin::TypeKey type) {
    switch (kind) {
        case HandlerKind::Observe:
        case HandlerKind::Release:
        case HandlerKind::Event: {
            auto it = entity_handlers_.find(id);
            if (it == entity_handlers_.end())
                return nullptr;
            if (kind == HandlerKind::Observe)
                return &it->second.observers;
            if (kind == HandlerKind::Release)
                return &it->second.release;
            auto ev = it->second.events.find(type);
            return ev == it->second.events.end() ? nullptr : &ev->second;
        }
        case HandlerKind::Global: {
            auto it = global_observers_.find(type);
            return it == global_observers_.end() ? nullptr : &it->second;
        }
        case HandlerKind::AnyNotify:
            return &any_notify_;
    }
    return nullptr;
}

Subscription App::add_handler(HandlerKind kind, EntityId id, zephrin::TypeKey type,
                              std::function<SubscriptionControl(App&, const void*)> fn) {
    check_main_thread();
    auto handler = std::make_shared<detail::HandlerEntry>();
    handler->fn = std::move(fn);
    switch (kind) {
        case HandlerKind::Observe:
            entity_handlers_[id].observers.push_back(handler);
            break;
        case HandlerKind::Release:
            entity_handlers_[id].release.push_back(handler);
            break;
        case HandlerKind::Event:
            entity_handlers_[id].events[type].push_back(handler);
            break;
        case HandlerKind::Global:
            global_observers_[type].push_back(handler);
            break;
        case HandlerKind::AnyNotify:
            any_notify_.push_back(handler);
            break;
    }
    // A subscription may outlive the App; the weak `alive` tells it so before `this` is touched.
    return Subscription([this, alive = std::weak_ptr<bool>(alive_), kind, id, type, handler] {
        if (alive.expired())
            return;
        remove_handler(kind, id, type, handler);
    });
}

void App::remove_handler(HandlerKind kind, EntityId id, zephrin::TypeKey type,
                         const detail::HandlerPtr& handler) {
    // Cleared even when the list is already gone: a run_handlers() pass under way works on a copy
    // and sees the removal only through this flag.
    handler->live = false;
    if (auto* list = handler_list(kind, id, type)) {
        list->erase(std::remove(list->begin(), list->end(), handler), list->end());
    }
}

// Calls handlers in the order they were added. One added during the pass waits for the next pass,
// and one removed during it is skipped if its turn has not come.
void App::run_handlers(HandlerKind kind, EntityId id, zephrin::TypeKey type, const void* payload) {
    auto* list = handler_list(kind, id, type);
    if (!list || list->empty())
        return;
    // A copy: handlers may subscribe or unsubscribe while we go.
    auto handlers = *list;
    for (auto& handler : handlers) {
        if (!handler->live)
            continue;
        if (handler->fn(*this, payload) == SubscriptionControl::Unsubscribe) {
            remove_handler(kind, id, type, handler);
        }
    }
}

Subscription App::on_any_notify(std::function<void(EntityId)> f) {
    return add_handler(HandlerKind::AnyNotify, EntityId{}, zephrin::TypeKey::of<void>(),
                       [f = std::move(f)](App&, const void* payload) {
                           // The payload is the EntityId that apply() passes for this kind.
                           f(*static_cast<const EntityId*>(payload));
                           return SubscriptionControl::Keep;
                       });
}

// ---- Effects

void App::notify(EntityId id) {
    check_main_thread();
    // Several notifies of one entity before the flush reach its observers once.
    if (!pending_notifies_.insert(id).second)
        return;
    Effect e(Effect::Kind::Notify);
    e.id = id;
    queue(std::move(e));
}

void App::queue(Effect effect) {
    check_main_thread();
    effects_.push_back(std::move(effect));
    // A flush already running reaches the new effect in its own loop, so a post is needed only
    // when the App is idle.
    if (update_depth_ == 0 && !flushing_)
        schedule_flush();
}

void App::schedule_flush() {
    if (flush_posted_)
        return;
    flush_posted_ = true;
    dispatcher_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        // Cleared before flushing, so that later effects can post again.
        flush_posted_ = false;
        flush_effects();
    });
}

void App::flush_effects() {
    if (flushing_ || update_depth_ > 0)
        return;
    flushing_ = true;
    for (;;) {
        if (!effects_.empty()) {
            // Taken off the queue before it is applied, because handlers may push more effects
            // while it runs.
            Effect effect = std::move(effects_.front());
            effects_.pop_front();
            apply(effect);
            continue;
        }
        // Releases wait until no effect is left, and effects queued by release hooks run before
        // the next batch is taken. The loop ends when both are empty.
        auto released = release_sink_->take();
        if (released.empty())
            break;
        for (EntityId id : released)
            release_entity(id);
    }
    flushing_ = false;
}

void App::apply(Effect& effect) {
    switch (effect.kind) {
        case Effect::Kind::Notify: {
            // Erased before the handlers run, so an observer that notifies the same entity again
            // queues a fresh effect.
            pending_notifies_.erase(effect.id);
            if (effect.id.index >= slots_.size())
                return;
            auto anchor = slots_[effect.id.index].anchor.lock();
            // An entity with no strong handle left, or a slot that now belongs to another entity,
            // gets no notification.
            if (!anchor || anchor->id != effect.id)
                return;
            run_handlers(HandlerKind::AnyNotify, EntityId{}, zephrin::TypeKey::of<void>(),
                         &effect.id);
            // This strong handle keeps the entity from being released while its observers run.
            AnyEntity observed(std::move(anchor));
            run_handlers(HandlerKind::Observe, effect.id, zephrin::TypeKey::of<void>(), &observed);
            break;
        }
        case Effect::Kind::Emit: {
            // Points into the effect, which flush_effects() keeps alive until apply() returns.
            detail::EventPayload payload{&effect.emitter, effect.event.get()};
            run_handlers(HandlerKind::Event, effect.id, effect.type, &payload);
            break;
        }
        case Effect::Kind::Defer:
            effect.deferred();
            break;
        case Effect::Kind::GlobalChanged:
            run_handlers(HandlerKind::Global, EntityId{}, effect.type, nullptr);
            break;
    }
}

// ---- Globals

std::unique_ptr<detail::AnyValue>& App::global_slot(zephrin::TypeKey type, const char* action) {
    if (leased_globals_.count(type))
        global_in_use(type, action);
    // Creates an empty entry on first use, so callers may get a null pointer and must check it.
    return globals_[type];
}

void App::missing_global(zephrin::TypeKey type) const {
    zephrin::panic(fmt::format("no state of type {} exists", detail::type_name(type)));
}

void App::global_in_use(zephrin::TypeKey type, const char* action) const {
    zephrin::panic(fmt::format("the state of type {} was {} during its own update",
                               detail::type_name(type), action));
}

// ---- Quitting

Subscription App::on_quit(std::function<Task<void>(App&)> f) {
    check_main_thread();
    auto live = std::make_shared<bool>(true);
    quit_handlers_.emplace_back(live, std::move(f));
    return Subscription([this, live, alive = std::weak_ptr<bool>(alive_)] {
        *live = false;
        if (alive.expired())
            return;
        auto& list = quit_handlers_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const auto& entry) { return entry.first == live; }),
                   list.end());
    });
}

void App::quit() {
    check_main_thread();
    if (quit_started_)
        return;
    if (should_quit_) {
        // A copy: the callback may replace itself.
        auto ask = should_quit_;
        bool go_ahead = batch([&](App& app) { return ask(app); });
        // quit_started_ is still false while the callback is asked, so a nested quit() may have
        // gone ahead in the meantime. After a refusal nothing has changed and a later quit() asks
        // again.
        if (!go_ahead || quit_started_)
            return;
    }
    quit_started_ = true;
    std::vector<Task<void>> tasks;
    {
        UpdateScope scope(*this);
        // A snapshot that lives as long as the App: a handler may be a coroutine lambda whose
        // captures its task keeps using.
        quit_handlers_called_ = quit_handlers_;
        for (auto& [live, handler] : quit_handlers_called_) {
            // An earlier handler in this loop may have dropped a later one's subscription; the
            // snapshot still lists it, but its flag is off.
            if (*live)
                tasks.push_back(handler(*this));
        }
    }
    // Handlers may still spawn the work they hand back; from here on nothing else may.
    quitting_ = true;
    quit_waiter_ = foreground_->spawn(finish_quit(std::move(tasks)));
}

Task<void> App::finish_quit(std::vector<Task<void>> tasks) {
    auto [done_tx, done_rx] = unbounded_channel<int>();
    size_t waiting = 0;
    for (auto& task : tasks) {
        if (!task.valid())
            continue;
        ++waiting;
        // Kept in a member, so tasks that miss the deadline are not destroyed with this coroutine.
        quit_tasks_.push_back(foreground_->spawn(signal_when_done(std::move(task), done_tx)));
    }
    { auto drop = std::move(done_tx); }
    // One deadline for all handlers together: each wait gets only the time still left. With no
    // valid task the loop is skipped and the exit hook runs at once.
    const TimePoint deadline = now() + kQuitTimeout;
    while (waiting > 0) {
        auto received = co_await done_rx.recv_or_timeout(deadline - now());
        if (received.timed_out) {
            zephrin::log::warn(kLogTarget, "quitting without waiting longer for {} quit handler(s)",
                               waiting);
            break;
        }
        if (!received.value)
            break;
        --waiting;
    }
    quit_finished_ = true;
    if (exit_hook_)
        exit_hook_();
}

}  // namespace gui

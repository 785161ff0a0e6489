#pragma once

// The application: owner of every entity and global, the effect queue that delivers
// notifications and events, and the executors tasks run on. Everything here is main-thread only
// unless a comment says otherwise.
//
// Effects: `notify`, `emit`, deferred closures and global changes made inside an update are not
// acted on there; they queue up and are flushed, in order, when the outermost update returns.
// Observers and event handlers run in that flush; whatever they cause joins the same flush.
// Entities whose last strong handle went are released in the flush too: their release hooks run
// with the value still alive, then the value is destroyed.
//
// The window layer builds on two hooks: access tracking (which entities a render read) and
// on_any_notify (called for every notified entity).

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/type_key.h"
#include "gui/app/dismiss_event.h"
#include "gui/app/entity.h"
#include "gui/app/subscription.h"
#include "gui/executor/dispatcher.h"
#include "gui/executor/executor.h"
#include "gui/executor/task.h"

namespace gui {

// How long quitting waits for the tasks of the quit handlers before the app exits anyway.
inline constexpr Duration kQuitTimeout = std::chrono::seconds(3);

namespace detail {

struct AnyValue {
    virtual ~AnyValue() = default;
    virtual void* get() = 0;
};
template <typename T>
struct Value final : AnyValue {
    template <typename... A>
    explicit Value(A&&... a) : value(std::forward<A>(a)...) {}
    void* get() override { return &value; }
    T value;
};

// A registered callback. `payload` depends on what it is registered for (see App::Handlers).
struct HandlerEntry {
    bool live{true};
    std::function<SubscriptionControl(App&, const void* payload)> fn;
};
using HandlerPtr = std::shared_ptr<HandlerEntry>;

struct EventPayload {
    const AnyEntity* emitter;
    const void* event;
};

std::string type_name(zephrin::TypeKey type);

class AppReleaseSink;

}  // namespace detail

// An entity's identity, taken before its value exists, so the value's constructor can hand out
// weak handles to itself. Dropping an unused reservation frees the identity.
template <typename T>
class Reservation {
public:
    EntityId id() const { return anchor_->id; }
    WeakEntity<T> downgrade() const { return WeakEntity<T>(anchor_); }

private:
    friend class App;
    explicit Reservation(std::shared_ptr<detail::EntityAnchor> anchor)
        : anchor_(std::move(anchor)) {}
    std::shared_ptr<detail::EntityAnchor> anchor_;
};

class App {
public:
    explicit App(Dispatcher& dispatcher);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Dispatcher& dispatcher() const { return dispatcher_; }
    ForegroundExecutor& foreground_executor() { return *foreground_; }
    BackgroundExecutor& background_executor() { return *background_; }
    // The dispatcher's clock.
    TimePoint now() const { return dispatcher_.now(); }

    // ---- Entities

    // Creates an entity from `build(Context<T>&) -> T`, or from a T value.
    template <typename T, typename F>
    Entity<T> new_entity(F&& build_or_value);
    template <typename T>
    Reservation<T> reserve_entity();
    template <typename T, typename F>
    Entity<T> insert_entity(Reservation<T> reservation, F&& build_or_value);

    template <typename T>
    const T& read(const Entity<T>& entity) const;
    // `f(T&, Context<T>&)`; see Entity::update.
    template <typename T, typename F>
    decltype(auto) update(const Entity<T>& entity, F&& f);

    // Runs `f(App&)` as one update: effects it queues are flushed when it returns.
    template <typename F>
    decltype(auto) batch(F&& f);

    // Queues `f(App&)` to run after the current update (or, outside any update, soon after the
    // current main-thread work).
    template <typename F>
    void defer(F&& f);
    // Queues `f(App&)` for a later turn of the main loop, as one update: for work that must not
    // run under whatever is on the stack now (a window's own frame, say). Dropped if the app ends.
    template <typename F>
    void defer_to_next_turn(F&& f);

    // ---- Observing (callbacks not bound to a subscriber entity)

    // `f(const Entity<U>&, App&)` after each notify of `entity`.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& entity, F&& f);
    // `f(const Entity<U>&, const E&, App&)`, returning void or SubscriptionControl.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& emitter, F&& f);
    // `f(U&, App&)` once, when `entity` is released.
    template <typename U, typename F>
    Subscription observe_release(const Entity<U>& entity, F&& f);
    // `f(App&)` after global G is installed, replaced or updated.
    template <typename G, typename F>
    Subscription observe_global(F&& f);
    // `f(EntityId)` for every notified entity, before its observers (windows mark themselves
    // dirty from here).
    Subscription on_any_notify(std::function<void(EntityId)> f);

    // Access tracking: between begin and end, every entity read or updated is recorded. Scopes
    // nest; end returns the entities of the innermost scope, each once.
    void begin_access_tracking();
    std::vector<EntityId> end_access_tracking();

    // ---- Globals (one value per type)

    // Installs or replaces G; observers of G run.
    template <typename G>
    void set_global(G value);
    // G; a missing G is a broken invariant ("no state of type … exists").
    template <typename G>
    const G& global() const;
    template <typename G>
    const G* try_global() const;
    template <typename G>
    bool has_global() const {
        return try_global<G>() != nullptr;
    }
    // G, created from `G{}` on first use (without notifying).
    template <typename G>
    G& default_global();
    // `f(G&, App&)` with G taken out for the call (a lease), put back after; observers of G
    // run at the end of the update. A missing G is a broken invariant.
    template <typename G, typename F>
    decltype(auto) update_global(F&& f);

    // ---- Tasks

    // Spawns `f(App&) -> Task<R>` on the main thread. Spawning once quitting began is a broken
    // invariant.
    template <typename F>
    auto spawn(F f);
    // Runs `f()` on a background thread; the returned task finishes with its result.
    template <typename F>
    auto background_spawn(F f);

    // ---- Quitting

    // `f(App&) -> Task<void>` is called when the app quits; quitting waits for its task (all
    // handlers' tasks together) for at most kQuitTimeout.
    Subscription on_quit(std::function<Task<void>(App&)> f);
    // What ends the main loop once quitting finished (e.g. the dispatcher's quit).
    void set_exit_hook(std::function<void()> hook) { exit_hook_ = std::move(hook); }
    // The question asked before quitting; answering false keeps the app running. One callback;
    // a new one replaces the old.
    void set_should_quit(std::function<bool(App&)> ask) { should_quit_ = std::move(ask); }
    // Starts quitting unless the should-quit callback refuses; later calls do nothing once
    // quitting began.
    void quit();
    bool is_quitting() const { return quitting_; }
    bool has_quit() const { return quit_finished_; }

    // ---- Used by handles and contexts

    void notify(EntityId id);
    template <typename E>
    void emit(const AnyEntity& emitter, E event);
    void check_main_thread() const;
    void check_not_quitting() const;

private:
    enum class SlotState { Free, Building, Live, Updating };
    struct Slot {
        uint32_t generation{1};
        SlotState state{SlotState::Free};
        std::unique_ptr<detail::AnyValue> value;
        zephrin::TypeKey type{zephrin::TypeKey::of<void>()};
        std::weak_ptr<detail::EntityAnchor> anchor;
    };
    struct EntityHandlers {
        std::vector<detail::HandlerPtr> observers;  // payload: const AnyEntity*
        std::vector<detail::HandlerPtr> release;    // payload: the value (T*)
        std::unordered_map<zephrin::TypeKey, std::vector<detail::HandlerPtr>>
            events;  // EventPayload*
    };
    enum class HandlerKind { Observe, Release, Event, Global, AnyNotify };
    struct Effect {
        enum class Kind { Notify, Emit, Defer, GlobalChanged };
        explicit Effect(Kind kind) : kind(kind) {}
        Kind kind;
        EntityId id{};
        zephrin::TypeKey type{zephrin::TypeKey::of<void>()};
        AnyEntity emitter;
        std::shared_ptr<const void> event;
        Runnable deferred;
    };
    // Marks one update: effects flush when the outermost one ends.
    struct UpdateScope {
        explicit UpdateScope(App& app) : app(app) { ++app.update_depth_; }
        ~UpdateScope() {
            if (--app.update_depth_ == 0)
                app.flush_effects();
        }
        App& app;
    };
    template <typename T>
    friend class Context;

    std::shared_ptr<detail::EntityAnchor> allocate(zephrin::TypeKey type);
    Slot& slot_for(EntityId id, zephrin::TypeKey type, const char* action) const;
    std::unique_ptr<detail::AnyValue> lease(EntityId id, zephrin::TypeKey type);
    void restore(EntityId id, std::unique_ptr<detail::AnyValue> value);
    void record_access(EntityId id) const;

    Subscription add_handler(HandlerKind kind, EntityId id, zephrin::TypeKey type,
                             std::function<SubscriptionControl(App&, const void*)> fn);
    std::vector<detail::HandlerPtr>* handler_list(HandlerKind kind, EntityId id,
                                                  zephrin::TypeKey type);
    void run_handlers(HandlerKind kind, EntityId id, zephrin::TypeKey type, const void* payload);
    void remove_handler(HandlerKind kind, EntityId id, zephrin::TypeKey type,
                        const detail::HandlerPtr& handler);

    void queue(Effect effect);
    void schedule_flush();
    void flush_effects();
    void apply(Effect& effect);
    void release_entity(EntityId id);

    std::unique_ptr<detail::AnyValue>& global_slot(zephrin::TypeKey type, const char* action);
    friend class detail::AppReleaseSink;
    [[noreturn]] void missing_global(zephrin::TypeKey type) const;
    [[noreturn]] void global_in_use(zephrin::TypeKey type, const char* action) const;

    Task<void> finish_quit(std::vector<Task<void>> tasks);

    Dispatcher& dispatcher_;
    std::unique_ptr<ForegroundExecutor> foreground_;
    std::unique_ptr<BackgroundExecutor> background_;
    std::shared_ptr<detail::AppReleaseSink> release_sink_;
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};

    mutable std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    std::unordered_map<zephrin::TypeKey, std::unique_ptr<detail::AnyValue>> globals_;
    std::unordered_set<zephrin::TypeKey> leased_globals_;

    int update_depth_{0};
    bool flushing_{false};
    bool flush_posted_{false};
    std::deque<Effect> effects_;
    std::unordered_set<EntityId> pending_notifies_;

    std::unordered_map<EntityId, EntityHandlers> entity_handlers_;
    std::unordered_map<zephrin::TypeKey, std::vector<detail::HandlerPtr>> global_observers_;
    std::vector<detail::HandlerPtr> any_notify_;
    mutable std::vector<std::vector<EntityId>> access_stack_;

    std::vector<std::pair<std::shared_ptr<bool>, std::function<Task<void>(App&)>>> quit_handlers_;
    std::vector<std::pair<std::shared_ptr<bool>, std::function<Task<void>(App&)>>>
        quit_handlers_called_;
    std::function<void()> exit_hook_;
    std::function<bool(App&)> should_quit_;
    bool quit_started_{false};
    bool quitting_{false};
    bool quit_finished_{false};
    std::vector<Task<void>> quit_tasks_;
    Task<void> quit_waiter_;
};

}  // namespace gui

#include "gui/app/app_inl.h"
#include "gui/app/context.h"

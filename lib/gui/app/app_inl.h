/*
 * Reduces the typed calls of App to slots, type keys and type-erased callbacks that its
 * non-template members handle. A call that changes an entity or global opens an UpdateScope, moves
 * the value out for the callback, puts it back, and lets the scope flush the queued effects if it
 * is the outermost one. The declaration order of locals therefore matters: a lease must be
 * destroyed before its scope ends. The methods of Entity and WeakEntity lead back into App, the
 * weak ones after an upgrade.
 */
#pragma once

// Template definitions of App and the entity handles. Included by gui/app/app.h.

#include <optional>

namespace gui {

// ---- App: entities

template <typename T>
Reservation<T> App::reserve_entity() {
    check_main_thread();
    return Reservation<T>(allocate(zephrin::TypeKey::of<T>()));
}

// A callable that accepts Context<T>& is run as the builder; another argument is used to construct
// T directly. The returned Entity is built before the scope closes, so effects the builder queued
// are flushed with the slot already Live.
template <typename T, typename F>
Entity<T> App::insert_entity(Reservation<T> reservation, F&& build_or_value) {
    check_main_thread();
    auto anchor = reservation.anchor_;
    EntityId id = anchor->id;
    UpdateScope scope(*this);
    std::unique_ptr<detail::AnyValue> value;
    if constexpr (std::is_invocable_v<F&, Context<T>&>) {
        Context<T> cx(*this, anchor);
        value = std::make_unique<detail::Value<T>>(build_or_value(cx));
    } else {
        value = std::make_unique<detail::Value<T>>(std::forward<F>(build_or_value));
    }
    // Looked up after the builder ran: it may create entities itself and grow slots_, which would
    // leave an earlier reference dangling.
    Slot& slot = slots_[id.index];
    slot.value = std::move(value);
    slot.state = SlotState::Live;
    return Entity<T>(std::move(anchor));
}

template <typename T, typename F>
Entity<T> App::new_entity(F&& build_or_value) {
    return insert_entity(reserve_entity<T>(), std::forward<F>(build_or_value));
}

// The reference points into the value's own heap box, so it survives growth of slots_, but not the
// release of the entity.
template <typename T>
const T& App::read(const Entity<T>& entity) const {
    check_main_thread();
    Slot& slot = slot_for(entity.id(), zephrin::TypeKey::of<T>(), "read");
    record_access(entity.id());
    return *static_cast<const T*>(slot.value->get());
}

template <typename T, typename F>
decltype(auto) App::update(const Entity<T>& entity, F&& f) {
    check_main_thread();
    // Holding our own strong handle keeps the entity from being released mid-update even if
    // `f` drops the handle it was called through.
    AnyEntity keep = entity.into_any();
    EntityId id = entity.id();
    record_access(id);
    // Locals are destroyed in reverse: the lease restores the value, then the scope may flush, so
    // observers find the value back in its slot. The strong handle above goes last, after the
    // flush.
    UpdateScope scope(*this);
    struct Lease {
        App& app;
        EntityId id;
        std::unique_ptr<detail::AnyValue> value;
        ~Lease() { app.restore(id, std::move(value)); }
    } lease{*this, id, this->lease(id, zephrin::TypeKey::of<T>())};
    Context<T> cx(*this, keep.anchor());
    return f(*static_cast<T*>(lease.value->get()), cx);
}

template <typename F>
decltype(auto) App::batch(F&& f) {
    check_main_thread();
    UpdateScope scope(*this);
    return f(*this);
}

template <typename F>
void App::defer(F&& f) {
    Effect e(Effect::Kind::Defer);
    e.deferred = [this, f = std::forward<F>(f)]() mutable { f(*this); };
    queue(std::move(e));
}

template <typename F>
void App::defer_to_next_turn(F&& f) {
    // The closure holds a raw App pointer, so it tests the weak token before touching it; once the
    // app is gone the token has expired and f is dropped.
    dispatcher_.post([this, alive = std::weak_ptr<bool>(alive_), f = std::forward<F>(f)]() mutable {
        if (alive.expired())
            return;
        batch([&](App& app) { f(app); });
    });
}

template <typename E>
void App::emit(const AnyEntity& emitter, E event) {
    Effect e(Effect::Kind::Emit);
    e.id = emitter.id();
    e.type = zephrin::TypeKey::of<E>();
    // The queued effect owns a strong handle and its own copy of the event, so both outlive the
    // emitting call until handlers have run.
    e.emitter = emitter;
    e.event = std::make_shared<const E>(std::move(event));
    queue(std::move(e));
}

// ---- App: observing

template <typename U, typename F>
Subscription App::observe(const Entity<U>& entity, F&& f) {
    // std::function needs a copyable target; sharing the callback lets move-only callables be
    // registered too.
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    // Observers are stored per entity without a type, so void is just a placeholder key. Only the
    // id is passed on, so observing does not keep the entity alive.
    return add_handler(HandlerKind::Observe, entity.id(), zephrin::TypeKey::of<void>(),
                       [fn](App& app, const void* payload) {
                           auto any = static_cast<const AnyEntity*>(payload);
                           (*fn)(Entity<U>(any->anchor()), app);
                           return SubscriptionControl::Keep;
                       });
}

template <typename E, typename U, typename F>
Subscription App::subscribe(const Entity<U>& emitter, F&& f) {
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    // Keyed by the exact type E, the same key emit stores. An event of a derived type does not
    // reach handlers of its base.
    return add_handler(HandlerKind::Event, emitter.id(), zephrin::TypeKey::of<E>(),
                       [fn](App& app, const void* payload) {
                           auto p = static_cast<const detail::EventPayload*>(payload);
                           Entity<U> from(p->emitter->anchor());
                           const E& event = *static_cast<const E*>(p->event);
                           // A handler returning void stays subscribed; one returning
                           // SubscriptionControl decides after each event.
                           if constexpr (std::is_void_v<decltype((*fn)(from, event, app))>) {
                               (*fn)(from, event, app);
                               return SubscriptionControl::Keep;
                           } else {
                               return (*fn)(from, event, app);
                           }
                       });
}

template <typename U, typename F>
Subscription App::observe_release(const Entity<U>& entity, F&& f) {
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    return add_handler(HandlerKind::Release, entity.id(), zephrin::TypeKey::of<void>(),
                       [fn](App& app, const void* payload) {
                           (*fn)(*static_cast<U*>(const_cast<void*>(payload)), app);
                           // An entity is released once, so the hook has no further use after this
                           // call.
                           return SubscriptionControl::Unsubscribe;
                       });
}

template <typename G, typename F>
Subscription App::observe_global(F&& f) {
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    return add_handler(HandlerKind::Global, EntityId{}, zephrin::TypeKey::of<G>(),
                       [fn](App& app, const void*) {
                           (*fn)(app);
                           return SubscriptionControl::Keep;
                       });
}

// ---- App: globals

template <typename G>
void App::set_global(G value) {
    check_main_thread();
    // Outside another update, this scope's end runs the observers before set_global returns;
    // inside one, they wait for the outermost scope.
    UpdateScope scope(*this);
    auto& slot = global_slot(zephrin::TypeKey::of<G>(), "replaced");
    slot = std::make_unique<detail::Value<G>>(std::move(value));
    Effect e(Effect::Kind::GlobalChanged);
    e.type = zephrin::TypeKey::of<G>();
    queue(std::move(e));
}

template <typename G>
const G* App::try_global() const {
    check_main_thread();
    // Must come before the lookup: during a lease the map entry is null, and a global in use would
    // otherwise look as if it had not been installed.
    if (leased_globals_.count(zephrin::TypeKey::of<G>()))
        global_in_use(zephrin::TypeKey::of<G>(), "read");
    auto it = globals_.find(zephrin::TypeKey::of<G>());
    if (it == globals_.end() || !it->second)
        return nullptr;
    return static_cast<const G*>(it->second->get());
}

template <typename G>
const G& App::global() const {
    if (const G* g = try_global<G>())
        return *g;
    missing_global(zephrin::TypeKey::of<G>());
}

template <typename G>
G& App::default_global() {
    check_main_thread();
    auto& slot = global_slot(zephrin::TypeKey::of<G>(), "created");
    // Fills an empty slot without queuing GlobalChanged, so observers of G do not learn of the
    // creation.
    if (!slot)
        slot = std::make_unique<detail::Value<G>>();
    return *static_cast<G*>(slot->get());
}

template <typename G, typename F>
decltype(auto) App::update_global(F&& f) {
    check_main_thread();
    UpdateScope scope(*this);
    auto& slot = global_slot(zephrin::TypeKey::of<G>(), "updated");
    if (!slot)
        missing_global(zephrin::TypeKey::of<G>());
    struct Lease {
        App& app;
        std::unique_ptr<detail::AnyValue> value;
        // Runs before the scope ends, so the value is back and no longer marked as leased when
        // observers of G read it. The change is queued whether or not f altered anything.
        ~Lease() {
            app.leased_globals_.erase(zephrin::TypeKey::of<G>());
            app.globals_[zephrin::TypeKey::of<G>()] = std::move(value);
            Effect e(Effect::Kind::GlobalChanged);
            e.type = zephrin::TypeKey::of<G>();
            app.queue(std::move(e));
        }
    } lease{*this, std::move(slot)};
    // From here until the lease ends, access to G through App is refused by type, while other
    // globals stay usable.
    leased_globals_.insert(zephrin::TypeKey::of<G>());
    return f(*static_cast<G*>(lease.value->get()), *this);
}

// ---- App: tasks

template <typename F>
auto App::spawn(F f) {
    check_not_quitting();
    // std::ref hands the task function this App itself; App cannot be copied.
    return foreground_->spawn_fn(std::move(f), std::ref(*this));
}

template <typename F>
auto App::background_spawn(F f) {
    check_not_quitting();
    return background_->spawn(std::move(f));
}

// ---- Handles

template <typename T>
const T& Entity<T>::read(const App& app) const {
    return app.read(*this);
}

template <typename T>
template <typename F>
decltype(auto) Entity<T>::update(App& app, F&& f) const {
    return app.update(*this, std::forward<F>(f));
}

// The upgraded handle is held for the whole call. The result is decayed, so a callback returning a
// reference yields a copy inside the Result.
template <typename T>
template <typename F>
auto WeakEntity<T>::update(App& app, F&& f) const {
    using R = std::invoke_result_t<F&, T&, Context<T>&>;
    using Out = zephrin::Result<std::decay_t<R>>;
    auto strong = upgrade();
    if (!strong)
        return Out(zephrin::Error("entity released"));
    if constexpr (std::is_void_v<R>) {
        app.update(*strong, std::forward<F>(f));
        return Out();
    } else {
        return Out(app.update(*strong, std::forward<F>(f)));
    }
}

// For a released entity f is not called: a void callback is skipped silently, others give an empty
// optional.
template <typename T>
template <typename F>
auto WeakEntity<T>::read_with(const App& app, F&& f) const {
    using R = std::invoke_result_t<F&, const T&, const App&>;
    if constexpr (std::is_void_v<R>) {
        if (auto strong = upgrade())
            f(app.read(*strong), app);
    } else {
        std::optional<std::decay_t<R>> out;
        if (auto strong = upgrade())
            out.emplace(f(app.read(*strong), app));
        return out;
    }
}

namespace detail {

// Awaiter for update_or_end. A live entity resumes without suspending and yields f's result; a
// released one leaves the coroutine suspended, so the code after the co_await does not run.
template <typename T, typename F>
struct UpdateOrEnd {
    using R = std::invoke_result_t<F&, T&, Context<T>&>;
    WeakEntity<T> weak;
    App* app;
    F f;
    std::optional<Entity<T>> strong;
    bool await_ready() {
        // Kept in the awaiter, so the entity cannot be released between this check and the update
        // in await_resume.
        strong = weak.upgrade();
        return strong.has_value();
    }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h) {
        root_of(h).abandon();
    }
    R await_resume() { return app->update(*strong, f); }
};

}  // namespace detail

// Nothing is checked or run here; the upgrade happens when the result is awaited.
template <typename T>
template <typename F>
auto WeakEntity<T>::update_or_end(App& app, F f) const {
    return detail::UpdateOrEnd<T, F>{*this, &app, std::move(f), std::nullopt};
}

}  // namespace gui

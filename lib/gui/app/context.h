#pragma once

// Context<T>: what an entity's own code gets while it runs (building it, updating it, its event
// handlers). It reaches the App and knows which entity it serves, so callbacks registered
// through it are bound to that entity: they run inside an update of it, and they stop quietly
// once it is released.

//
// Included by gui/app/app.h (which is what code includes), after App is complete.

#include <memory>
#include <type_traits>

namespace gui {

template <typename T>
class Context {
public:
    Context(App& app, std::shared_ptr<detail::EntityAnchor> anchor)
        : app_(app), anchor_(std::move(anchor)) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    App& app() const { return app_; }
    operator App&() const { return app_; }

    EntityId entity_id() const { return anchor_->id; }
    Entity<T> entity() const { return Entity<T>(anchor_); }
    WeakEntity<T> weak_entity() const { return WeakEntity<T>(anchor_); }

    // Tells observers (and windows showing this entity) that it changed.
    void notify() { app_.notify(anchor_->id); }
    // Delivers `event` to this entity's subscribers for E, after the current update.
    template <typename E>
    void emit(E event) {
        app_.emit(AnyEntity(anchor_), std::move(event));
    }

    // `f(T&, const Entity<U>&, Context<T>&)` after each notify of `other`.
    template <typename U, typename F>
    Subscription observe(const Entity<U>& other, F f) {
        return app_.observe(other, [self = weak_entity(), f = std::move(f)](
                                       const Entity<U>& observed, App& app) mutable {
            (void)self.update(app, [&](T& v, Context<T>& cx) { f(v, observed, cx); });
        });
    }

    // `f(T&, const Entity<U>&, const E&, Context<T>&)`, returning void or SubscriptionControl.
    template <typename E, typename U, typename F>
    Subscription subscribe(const Entity<U>& emitter, F f) {
        return app_.template subscribe<E>(
            emitter, [self = weak_entity(), f = std::move(f)](const Entity<U>& from, const E& event,
                                                              App& app) mutable {
                auto strong = self.upgrade();
                if (!strong)
                    return SubscriptionControl::Unsubscribe;
                return strong->update(app, [&](T& v, Context<T>& cx) {
                    if constexpr (std::is_void_v<decltype(f(v, from, event, cx))>) {
                        f(v, from, event, cx);
                        return SubscriptionControl::Keep;
                    } else {
                        return f(v, from, event, cx);
                    }
                });
            });
    }

    // `f(T&, App&)` once when this entity is released, with its value still alive.
    template <typename F>
    Subscription on_release(F f) {
        return app_.observe_release(entity(),
                                    [f = std::move(f)](T& v, App& app) mutable { f(v, app); });
    }

    // `f(T&, U&, Context<T>&)` once when `other` is released (skipped if this entity is gone).
    template <typename U, typename F>
    Subscription observe_release(const Entity<U>& other, F f) {
        return app_.observe_release(
            other, [self = weak_entity(), f = std::move(f)](U& released, App& app) mutable {
                (void)self.update(app, [&](T& v, Context<T>& cx) { f(v, released, cx); });
            });
    }

    // `f(T&, Context<T>&)` after global G is installed, replaced or updated.
    template <typename G, typename F>
    Subscription observe_global(F f) {
        return app_.template observe_global<G>(
            [self = weak_entity(), f = std::move(f)](App& app) mutable {
                (void)self.update(app, [&](T& v, Context<T>& cx) { f(v, cx); });
            });
    }

    // `f(T&, Context<T>&)` after the current update, if this entity still exists then.
    template <typename F>
    void defer(F f) {
        app_.defer([self = weak_entity(), f = std::move(f)](App& app) mutable {
            (void)self.update(app, [&](T& v, Context<T>& cx) { f(v, cx); });
        });
    }

    // Spawns `f(WeakEntity<T>, App&) -> Task<R>` on the main thread.
    template <typename F>
    auto spawn(F f) {
        app_.check_not_quitting();
        return app_.foreground_executor().spawn_fn(std::move(f), weak_entity(), std::ref(app_));
    }
    // Runs `f()` on a background thread; see App::background_spawn.
    template <typename F>
    auto background_spawn(F f) {
        return app_.background_spawn(std::move(f));
    }

    template <typename G>
    const G& global() const {
        return app_.template global<G>();
    }
    template <typename G, typename F>
    decltype(auto) update_global(F&& f) {
        return app_.template update_global<G>(std::forward<F>(f));
    }

private:
    App& app_;
    std::shared_ptr<detail::EntityAnchor> anchor_;
};

}  // namespace gui

#pragma once

// Handles to entities, the state objects the App owns.
//
// `Entity<T>` is a strong handle: while one exists the entity lives. When the last one goes, the
// entity's release hooks run at the App's next effect flush (the value still alive), then the
// value is destroyed. `WeakEntity<T>` does not keep the entity alive; upgrading it fails quietly
// once the last strong handle is gone. `AnyEntity` / `AnyWeakEntity` are the type-erased forms.
// Handles may be copied and dropped on any thread; reading and updating happen on the main
// thread through the App (see app.h for `read`, `update` and `update_or_end`).

#include <memory>
#include <optional>
#include <typeinfo>

#include "base/result.h"
#include "base/type_key.h"
#include "gui/app/entity_id.h"

namespace gui {

class App;
template <typename T>
class Context;

namespace detail {

// Where an entity's last strong handle reports its release.
struct ReleaseSink {
    virtual ~ReleaseSink() = default;
    virtual void released(EntityId id) = 0;  // any thread
};

// The strong count of one entity is the use count of its anchor.
struct EntityAnchor {
    EntityAnchor(EntityId id, zephrin::TypeKey type, std::weak_ptr<ReleaseSink> sink)
        : id(id), type(type), sink(std::move(sink)) {}
    ~EntityAnchor() {
        if (auto s = sink.lock())
            s->released(id);
    }
    EntityId id;
    zephrin::TypeKey type;
    std::weak_ptr<ReleaseSink> sink;
};

}  // namespace detail

template <typename T>
class Entity;
template <typename T>
class WeakEntity;

class AnyWeakEntity;

// A strong handle of any type.
class AnyEntity {
public:
    AnyEntity() = default;
    explicit AnyEntity(std::shared_ptr<detail::EntityAnchor> anchor) : anchor_(std::move(anchor)) {}

    EntityId id() const { return anchor_ ? anchor_->id : EntityId{}; }
    zephrin::TypeKey type() const { return anchor_ ? anchor_->type : zephrin::TypeKey::of<void>(); }
    explicit operator bool() const { return anchor_ != nullptr; }

    template <typename T>
    bool is() const {
        return anchor_ && anchor_->type == zephrin::TypeKey::of<T>();
    }
    // The typed handle, if this entity holds a T.
    template <typename T>
    std::optional<Entity<T>> downcast() const;
    AnyWeakEntity downgrade() const;

    const std::shared_ptr<detail::EntityAnchor>& anchor() const { return anchor_; }

    friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.id() == b.id(); }

private:
    std::shared_ptr<detail::EntityAnchor> anchor_;
};

// A weak handle of any type.
class AnyWeakEntity {
public:
    AnyWeakEntity() = default;
    explicit AnyWeakEntity(const std::shared_ptr<detail::EntityAnchor>& anchor)
        : id_(anchor ? anchor->id : EntityId{}), anchor_(anchor) {}

    EntityId id() const { return id_; }
    std::optional<AnyEntity> upgrade() const {
        if (auto a = anchor_.lock())
            return AnyEntity(std::move(a));
        return std::nullopt;
    }
    friend bool operator==(const AnyWeakEntity& a, const AnyWeakEntity& b) {
        return a.id_ == b.id_;
    }

private:
    EntityId id_;
    std::weak_ptr<detail::EntityAnchor> anchor_;
};

inline AnyWeakEntity AnyEntity::downgrade() const {
    return AnyWeakEntity(anchor_);
}

template <typename T>
class Entity {
public:
    Entity() = default;
    explicit Entity(std::shared_ptr<detail::EntityAnchor> anchor) : anchor_(std::move(anchor)) {}

    EntityId id() const { return anchor_ ? anchor_->id : EntityId{}; }
    explicit operator bool() const { return anchor_ != nullptr; }
    WeakEntity<T> downgrade() const { return WeakEntity<T>(anchor_); }
    AnyEntity into_any() const { return AnyEntity(anchor_); }
    operator AnyEntity() const { return into_any(); }

    // Shared access on the main thread. The reference is valid until the next update of it.
    const T& read(const App& app) const;
    // Exclusive access on the main thread: `f(T&, Context<T>&)`; returns what `f` returns.
    // Updating an entity inside its own update is a broken invariant.
    template <typename F>
    decltype(auto) update(App& app, F&& f) const;

    friend bool operator==(const Entity& a, const Entity& b) { return a.id() == b.id(); }

private:
    std::shared_ptr<detail::EntityAnchor> anchor_;
};

template <typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(const std::shared_ptr<detail::EntityAnchor>& anchor)
        : id_(anchor ? anchor->id : EntityId{}), anchor_(anchor) {}

    EntityId id() const { return id_; }
    std::optional<Entity<T>> upgrade() const {
        if (auto a = anchor_.lock())
            return Entity<T>(std::move(a));
        return std::nullopt;
    }
    bool is_released() const { return anchor_.expired(); }

    // Like Entity::update; fails with "entity released" when the entity is gone.
    template <typename F>
    auto update(App& app, F&& f) const;
    // Like Entity::read, or nothing when the entity is gone.
    template <typename F>
    auto read_with(const App& app, F&& f) const;

    // For tasks: `R r = co_await weak.update_or_end(app, f);` updates the entity, or, when it is
    // gone, ends the task quietly (it never resumes; a detached task is destroyed).
    template <typename F>
    auto update_or_end(App& app, F f) const;

    friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.id_ == b.id_; }

private:
    EntityId id_;
    std::weak_ptr<detail::EntityAnchor> anchor_;
};

template <typename T>
std::optional<Entity<T>> AnyEntity::downcast() const {
    if (!is<T>())
        return std::nullopt;
    return Entity<T>(anchor_);
}

}  // namespace gui

template <>
struct std::hash<gui::AnyEntity> {
    size_t operator()(const gui::AnyEntity& e) const noexcept {
        return std::hash<gui::EntityId>{}(e.id());
    }
};
template <typename T>
struct std::hash<gui::Entity<T>> {
    size_t operator()(const gui::Entity<T>& e) const noexcept {
        return std::hash<gui::EntityId>{}(e.id());
    }
};
template <typename T>
struct std::hash<gui::WeakEntity<T>> {
    size_t operator()(const gui::WeakEntity<T>& e) const noexcept {
        return std::hash<gui::EntityId>{}(e.id());
    }
};

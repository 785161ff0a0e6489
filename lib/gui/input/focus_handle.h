#pragma once

// Focus handles: the identity of something that can hold keyboard focus in a window. A handle is
// reference-counted; when the last strong handle goes, the id is released and a weak handle no
// longer upgrades. Handles are created from the registry a window owns; they are main-thread
// objects like everything else in a window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace gui {

struct FocusId {
    uint64_t value{0};
    friend bool operator==(const FocusId&, const FocusId&) = default;
    friend auto operator<=>(const FocusId&, const FocusId&) = default;
};

class FocusHandle;
class WeakFocusHandle;

namespace detail {
struct FocusRegistryState;
}

class FocusRegistry {
public:
    FocusRegistry();
    ~FocusRegistry();
    FocusRegistry(const FocusRegistry&) = delete;
    FocusRegistry& operator=(const FocusRegistry&) = delete;

    FocusHandle create();
    // A weak handle for an id, which upgrades while some strong handle of it lives.
    WeakFocusHandle weak(FocusId id) const;
    bool alive(FocusId id) const;

private:
    std::shared_ptr<detail::FocusRegistryState> state_;
};

class FocusHandle {
public:
    FocusHandle(const FocusHandle& other);
    FocusHandle(FocusHandle&& other) noexcept;
    FocusHandle& operator=(const FocusHandle& other);
    FocusHandle& operator=(FocusHandle&& other) noexcept;
    ~FocusHandle();

    FocusId id() const { return id_; }
    WeakFocusHandle downgrade() const;

    // Tab order: a tab stop is reached by focus next and previous; lower tab indexes come first,
    // equal ones in window order.
    FocusHandle& tab_stop(bool is_stop);
    FocusHandle& tab_index(int index);
    bool is_tab_stop() const;
    int get_tab_index() const;

    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id_ == b.id_; }

private:
    friend class FocusRegistry;
    friend class WeakFocusHandle;
    FocusHandle(FocusId id, std::shared_ptr<detail::FocusRegistryState> state);
    void release();

    FocusId id_;
    std::shared_ptr<detail::FocusRegistryState> state_;
};

class WeakFocusHandle {
public:
    WeakFocusHandle() = default;

    FocusId id() const { return id_; }
    std::optional<FocusHandle> upgrade() const;

    friend bool operator==(const WeakFocusHandle& a, const WeakFocusHandle& b) {
        return a.id_ == b.id_;
    }

private:
    friend class FocusHandle;
    friend class FocusRegistry;
    WeakFocusHandle(FocusId id, std::weak_ptr<detail::FocusRegistryState> state)
        : id_(id), state_(std::move(state)) {}

    FocusId id_;
    std::weak_ptr<detail::FocusRegistryState> state_;
};

}  // namespace gui

template <>
struct std::hash<gui::FocusId> {
    size_t operator()(const gui::FocusId& id) const noexcept {
        return std::hash<uint64_t>{}(id.value);
    }
};

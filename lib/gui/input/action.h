#pragma once

// Actions: small immutable values that say what the user asked for ("zephrin::SplitPane" toward
// the right). Key bindings, buttons and menus produce them; windows dispatch them through the
// focused path to typed listeners. Every action type has a full name "namespace::Name", compares
// by type and data, and copies into an independently owned box.

#include <memory>
#include <string_view>
#include <typeinfo>

#include "base/type_key.h"

namespace gui {

// The identity the dispatcher routes on: one per action type.
using ActionType = zephrin::TypeKey;

template <typename A>
ActionType action_type() {
    return zephrin::TypeKey::of<A>();
}

class Action {
public:
    virtual ~Action() = default;

    // "namespace::Name", fixed for the type.
    virtual std::string_view name() const = 0;
    virtual ActionType type() const = 0;
    // A separately owned copy (field by field).
    virtual std::unique_ptr<Action> boxed_clone() const = 0;
    // False for a value of another action type; otherwise the type's own data comparison.
    virtual bool equals(const Action& other) const = 0;

    // The value as its concrete type, or null when it is of another type.
    template <typename A>
    const A* as() const {
        return type() == action_type<A>() ? static_cast<const A*>(this) : nullptr;
    }

    friend bool operator==(const Action& a, const Action& b) { return a.equals(b); }

protected:
    Action() = default;
    Action(const Action&) = default;
    Action& operator=(const Action&) = default;
};

// Implements the Action interface for `Derived`, which declares
//     static constexpr std::string_view kName = "ns::Name";
// and, when it carries data, `bool operator==(const Derived&) const`. Types without data compare
// equal whenever their types agree.
template <typename Derived>
class ActionOf : public Action {
public:
    std::string_view name() const override { return Derived::kName; }
    ActionType type() const override { return action_type<Derived>(); }
    std::unique_ptr<Action> boxed_clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    bool equals(const Action& other) const override {
        const Derived* o = other.as<Derived>();
        return o != nullptr && static_cast<const Derived&>(*this) == *o;
    }

    // Types without data: every value is equal. Types with data hide this with their own.
    bool operator==(const ActionOf&) const { return true; }
};

// The built-in no-op action. A binding to it disables its keystroke: when it is the
// highest-precedence match, the key reaches the focused element as typed input instead.
struct NoAction final : ActionOf<NoAction> {
    static constexpr std::string_view kName = "zephrin::NoAction";
};

inline bool is_no_action(const Action& action) {
    return action.type() == action_type<NoAction>();
}

}  // namespace gui

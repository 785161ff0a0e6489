#pragma once

// The identity of an entity: a slot index plus the slot's generation, so an id is never reused
// for a later entity in the same slot. Stable for the entity's life, hashable, ordered.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace gui {

struct EntityId {
    uint32_t index{0};
    uint32_t generation{0};

    uint64_t as_u64() const { return (uint64_t{generation} << 32) | index; }
    friend bool operator==(const EntityId&, const EntityId&) = default;
    friend auto operator<=>(const EntityId&, const EntityId&) = default;
};

}  // namespace gui

template <>
struct std::hash<gui::EntityId> {
    size_t operator()(const gui::EntityId& id) const noexcept {
        return std::hash<uint64_t>{}(id.as_u64());
    }
};

#pragma once

// The identity of a C++ type as a map key: the address of its `std::type_info`. Two keys are equal
// exactly when they name one type, and hashing or comparing them never reads the type's name.
// (`std::type_index` hashes the whole mangled name and compares names character by character
// whenever the two objects differ, which brings scattered read-only pages of the executable into
// memory each time a new type is looked up.)
//
// The address is one type's identity only inside one binary: the linker merges every copy of a
// type's `type_info` into one, but a module loaded at run time with its own copy would have
// another address. Every type used as a key here is made and looked up inside the executable
// (the modules it loads speak plain C entry points); a key must never cross into or out of such a
// module.

#include <cstddef>
#include <functional>
#include <typeinfo>

namespace zephrin {

class TypeKey {
public:
    // Implicit, so `typeid(T)` reads as a key wherever one is expected.
    constexpr TypeKey(const std::type_info& info) noexcept : info_(&info) {}

    template <typename T>
    static TypeKey of() noexcept {
        return TypeKey(typeid(T));
    }

    // For messages and diagnostics: the only use that reads the name.
    const std::type_info& info() const noexcept { return *info_; }

    size_t hash() const noexcept { return std::hash<const void*>{}(info_); }

    friend constexpr bool operator==(TypeKey a, TypeKey b) noexcept { return a.info_ == b.info_; }

private:
    const std::type_info* info_;
};

}  // namespace zephrin

template <>
struct std::hash<zephrin::TypeKey> {
    size_t operator()(zephrin::TypeKey key) const noexcept { return key.hash(); }
};

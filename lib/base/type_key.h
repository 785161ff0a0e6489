#pragma once

// The identity of a C++ type as a map key: the address of a read-only object the compiler makes
// once per type, which holds the type's name as the compiler spells it. Two keys are equal exactly
// when they name one type, and hashing or comparing them never reads the object.
//
// The program is built without run-time type information: every polymorphic class would
// otherwise carry a `type_info` and its mangled name, about 4,000 of them here (each lambda held by
// a `std::function` or a `std::make_shared` has its own), relocated by the loader at every start
// and interleaved with the read-only data a launch reads.
//
// The address is one type's identity only inside one binary: the linker merges every copy of a
// type's object into one, but a module loaded at run time with its own copy would have another
// address. Every type used as a key here is made and looked up inside the executable (the modules
// it loads speak plain C entry points); a key must never cross into or out of such a module. For
// the same reason the executable must not be linked with identical-data folding: two types of one
// spelling in different files (each in its own anonymous namespace) have equal objects.

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <type_traits>

namespace zephrin {

namespace type_key_detail {

template <typename T>
constexpr const char* signature() {
    return __PRETTY_FUNCTION__;
}

// "constexpr const char* zephrin::type_key_detail::signature() [with T = NAME]" -> "NAME", copied
// at compile time into an object of its own, so that no string of the signature is emitted.
template <typename T>
struct Spelling {
    static constexpr std::string_view signature_text = signature<T>();
    static constexpr std::size_t begin = signature_text.find("[with T = ") + 10;
    static constexpr std::size_t size = signature_text.rfind(']') - begin;
    static constexpr std::array<char, size + 1> text = [] {
        std::array<char, size + 1> out{};
        for (std::size_t i = 0; i < size; ++i)
            out[i] = signature_text[begin + i];
        return out;
    }();
};

}  // namespace type_key_detail

class TypeKey {
public:
    // Top-level const and references name the type itself.
    template <typename T>
    static constexpr TypeKey of() noexcept {
        return TypeKey(type_key_detail::Spelling<std::remove_cvref_t<T>>::text.data());
    }

    // For messages and diagnostics: the only use that reads the object.
    std::string_view name() const noexcept { return spelling_; }

    size_t hash() const noexcept { return std::hash<const void*>{}(spelling_); }

    friend constexpr bool operator==(TypeKey a, TypeKey b) noexcept {
        return a.spelling_ == b.spelling_;
    }

private:
    constexpr explicit TypeKey(const char* spelling) noexcept : spelling_(spelling) {}

    const char* spelling_;
};

}  // namespace zephrin

template <>
struct std::hash<zephrin::TypeKey> {
    size_t operator()(zephrin::TypeKey key) const noexcept { return key.hash(); }
};

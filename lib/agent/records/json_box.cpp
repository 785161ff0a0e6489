/*
 * Implements a box that owns one JSON value on the heap, compiled here for the two JSON types.
 * Reads go through get(), so a box emptied by a move behaves as null.
 */
#include "agent/records/json_box.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace zephrin::agent {

template <class J>
JsonBox<J>::JsonBox() : value_(new J()) {}

template <class J>
JsonBox<J>::JsonBox(const J& value) : value_(new J(value)) {}

template <class J>
JsonBox<J>::JsonBox(J&& value) : value_(new J(std::move(value))) {}

template <class J>
JsonBox<J>::JsonBox(const JsonBox& other) : value_(new J(other.get())) {}

template <class J>
JsonBox<J>::JsonBox(JsonBox&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

template <class J>
JsonBox<J>& JsonBox<J>::operator=(const JsonBox& other) {
    if (this != &other)
        get() = other.get();
    return *this;
}

// Swapping frees nothing here: the old value passes to other and is deleted with it. Moving a box
// onto itself changes nothing.
template <class J>
JsonBox<J>& JsonBox<J>::operator=(JsonBox&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
}

template <class J>
JsonBox<J>::~JsonBox() {
    delete value_;
}

template <class J>
JsonBox<J> JsonBox<J>::object() {
    return JsonBox(J::object());
}

template <class J>
J& JsonBox<J>::get() {
    if (!value_)
        value_ = new J();
    return *value_;
}

template <class J>
const J& JsonBox<J>::get() const {
    // One shared null per JSON type, so reading an empty box allocates no value for it.
    static const J null_value;
    return value_ ? *value_ : null_value;
}

template <class J>
bool JsonBox<J>::equals(const J& other) const {
    return get() == other;
}

// The header declares these instantiations extern, so another JSON type needs a line in both
// places.
template class JsonBox<nlohmann::json>;
template class JsonBox<nlohmann::ordered_json>;

}  // namespace zephrin::agent

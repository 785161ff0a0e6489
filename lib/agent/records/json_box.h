#pragma once

// A JSON value kept inside a record that many headers include. The value lives behind a pointer so
// the record's header needs only the library's forward declarations; everything that touches the
// value itself is compiled once, in json_box.cpp. Copies are deep and == compares the values, so a
// record holding a box behaves as one holding the value.

#include <nlohmann/json_fwd.hpp>
#include <utility>

namespace zephrin::agent {

template <class J>
class JsonBox {
public:
    // A JSON null.
    JsonBox();
    // Implicit, so records are still built and assigned from plain values.
    JsonBox(const J& value);
    JsonBox(J&& value);
    JsonBox(const JsonBox& other);
    JsonBox(JsonBox&& other) noexcept;
    JsonBox& operator=(const JsonBox& other);
    JsonBox& operator=(JsonBox&& other) noexcept;
    ~JsonBox();

    // An empty JSON object.
    static JsonBox object();

    // A box left empty by a move reads as null; writing through it gives it a value again.
    J& get();
    const J& get() const;
    J& operator*() { return get(); }
    const J& operator*() const { return get(); }
    J* operator->() { return &get(); }
    const J* operator->() const { return &get(); }
    operator const J&() const { return get(); }

    // Element access as on the value itself; instantiated only where the value's type is complete.
    // No begin()/end(): the JSON library would take a box with them for an array of its elements.
    template <class K>
    decltype(auto) operator[](K&& key) {
        return get()[std::forward<K>(key)];
    }
    template <class K>
    decltype(auto) operator[](K&& key) const {
        return get()[std::forward<K>(key)];
    }

    friend bool operator==(const JsonBox& a, const JsonBox& b) { return a.equals(b.get()); }
    // Spelled out so comparing with a plain value is not ambiguous between the two conversions.
    friend bool operator==(const JsonBox& a, const J& b) { return a.equals(b); }

private:
    bool equals(const J& other) const;

    J* value_ = nullptr;
};

extern template class JsonBox<nlohmann::json>;
extern template class JsonBox<nlohmann::ordered_json>;

}  // namespace zephrin::agent

#pragma once

// Element ids name elements whose state must outlive a frame (scroll offsets, hover, pending
// clicks). A global id is the path of ids from the root, so two lists may both have an "item-3".

#include <cstdint>
#include <string>
#include <variant>

namespace gui {

struct ElementId {
    std::string name;
    std::variant<std::monostate, int64_t, uint64_t> index;

    ElementId() = default;
    ElementId(const char* n) : name(n) {}
    ElementId(std::string n) : name(std::move(n)) {}
    ElementId(std::string n, int64_t i) : name(std::move(n)), index(i) {}
    ElementId(std::string n, int i) : name(std::move(n)), index(int64_t{i}) {}
    ElementId(std::string n, uint64_t i) : name(std::move(n)), index(i) {}
    friend bool operator==(const ElementId&, const ElementId&) = default;

    std::string to_string() const;
};

}  // namespace gui

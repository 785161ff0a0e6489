#pragma once

// Property lists (XML or binary) read from the developer tools' bundles, and read-only views of
// their values. A view of a missing value, or of a value of another kind, answers nothing.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zephrin::sim_bridge {

class PlistValue {
public:
    PlistValue() = default;
    explicit operator bool() const { return node_ != nullptr; }
    bool is_dict() const;
    bool is_array() const;
    // A member of a dictionary.
    PlistValue operator[](const char* key) const;
    // The length of an array (0 for anything else) and its elements.
    size_t size() const;
    PlistValue at(size_t index) const;
    std::optional<std::string> text() const;
    // Integers, reals and booleans (which the developer tools' readers take as numbers too).
    std::optional<double> number() const;
    // The number, or 0 when missing or not numeric.
    double number_or_zero() const { return number().value_or(0.0); }

private:
    friend class PropertyList;
    explicit PlistValue(void* node) : node_(node) {}
    void* node_{nullptr};
};

class PropertyList {
public:
    // The property list in a file; none when it cannot be read or parsed.
    static std::optional<PropertyList> read(const std::string& path);
    // Parses bytes held in memory.
    static std::optional<PropertyList> parse(const std::string& bytes);
    PlistValue root() const { return PlistValue(root_.get()); }

private:
    std::shared_ptr<void> root_;
};

}  // namespace zephrin::sim_bridge

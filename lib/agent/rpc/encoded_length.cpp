/*
 * Adds up the bytes a compact dump would take by walking the value recursively, without building
 * the text of strings, arrays or objects. Their sums go through a saturating add, so a huge value
 * reads as the maximum instead of wrapping round to a small length that would pass a limit.
 */
#include "agent/rpc/encoded_length.h"

#include <cmath>
#include <limits>

namespace zephrin::agent {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Testing against kMax - b means a + b is formed only when it fits.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > kMax - b ? kMax : a + b;
}

// Starts at 1 so that 0 counts as one digit; 100 is divided twice and gives 3.
std::uint64_t decimal_digits(std::uint64_t v) {
    std::uint64_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

std::uint64_t string_len(const std::string& s) {
    std::uint64_t n = 2;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' ||
            c == '\r') {
            n = add(n, 2);
        } else if (c < 0x20) {
            n = add(n, 6);
        } else {
            n = add(n, 1);
        }
    }
    return n;
}

}  // namespace

std::uint64_t json_encoded_len(const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::null:
            return 4;
        case json::value_t::boolean:
            return value.get<bool>() ? 4 : 5;
        case json::value_t::number_unsigned:
            return decimal_digits(value.get<std::uint64_t>());
        case json::value_t::number_integer: {
            std::int64_t v = value.get<std::int64_t>();
            if (v >= 0)
                return decimal_digits(static_cast<std::uint64_t>(v));
            // Unsigned negation also holds for the lowest int64, whose positive value does not fit
            // the signed type.
            return 1 + decimal_digits(0 - static_cast<std::uint64_t>(v));
        }
        case json::value_t::number_float: {
            double d = value.get<double>();
            // Infinity and NaN are written as null.
            if (!std::isfinite(d))
                return 4;
            return value.dump().size();
        }
        case json::value_t::string:
            return string_len(value.get_ref<const std::string&>());
        case json::value_t::array: {
            std::uint64_t n = 2;
            bool first = true;
            for (const json& element : value) {
                if (!first)
                    n = add(n, 1);
                first = false;
                n = add(n, json_encoded_len(element));
            }
            return n;
        }
        case json::value_t::object: {
            std::uint64_t n = 2;
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    n = add(n, 1);
                first = false;
                // Key, colon, value: {"a":1} is 2 + 3 + 1 + 1 = 7.
                n = add(n, add(add(string_len(it.key()), 1), json_encoded_len(it.value())));
            }
            return n;
        }
        case json::value_t::binary:
        case json::value_t::discarded:
            return value.dump().size();
    }
    return 0;
}

}  // namespace zephrin::agent

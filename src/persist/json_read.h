#pragma once

// Lenient reading of saved records from a parsed JSON tree: keys in any order, unknown keys
// skipped, keys missing from older documents taking their defaults, a record also accepted as an
// array of its values in key order, and a name from a fixed set given as a string or as an object
// whose single key is the name. Error texts follow the usual wording of typed JSON readers
// ("missing field `pinned`", "unknown variant `codex`, expected one of ...").

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bounded_json.h"
#include "base/result.h"

namespace zephrin::persist::json_read {

using Json = nlohmann::ordered_json;

// How an absent key reads.
enum class Absent {
    Fails,   // required: the read fails
    IsNull,  // null if absent (must still be given in the array form)
    Default  // takes a default (may be left off the end of the array form)
};

// Which objects refuse a key given twice: asked with the object's depth (0 for the root) and, below
// the root, the root key it sits under ("" when the root is an array).
using DuplicateCheck = std::function<bool(size_t depth, std::string_view root_key)>;

// Parses a whole document. Objects `check` picks fail the parse on a repeated key ("duplicate field
// `k`"); without a check duplicates are kept as the library keeps them. Syntax errors read without
// the library's "[json.exception…] " tag. A document nested deeper than `max_depth` fails as a
// syntax error does (base/bounded_json.h): files someone else writes keep the lower bound, the
// application's own saved records pass the higher one.
Result<Json> parse(std::string_view text, const DuplicateCheck& check = nullptr,
                   std::size_t max_depth = kJsonDepthLimit);

// A short description of a JSON value for type errors ("string \"x\"", "integer `3`", "map").
std::string describe(const Json& value);
Error invalid_type(const Json& value, std::string_view expected);

// One record being read, in object or array form.
class Record {
public:
    // Fails unless `value` is an object, or (when `allow_array`) an array no longer than
    // `field_count`.
    static Result<Record> open(const Json& value, std::string_view name, size_t field_count,
                               bool allow_array = true);

    // The value of field number `index` (table order) named `key`, or null when it is absent and
    // that is allowed.
    Result<const Json*> field(size_t index, std::string_view key, Absent absent) const;

    bool is_array() const { return value_->is_array(); }
    const Json& value() const { return *value_; }

private:
    const Json* value_{nullptr};
    std::string name_;
    size_t field_count_{0};
};

Result<bool> read_bool(const Json& v);
Result<std::string> read_string(const Json& v);
Result<uint32_t> read_u32(const Json& v);
Result<uint64_t> read_u64(const Json& v);
Result<int64_t> read_i64(const Json& v);
// Any JSON number, rounded to 32 bits; null is refused.
Result<float> read_f32(const Json& v);

// A name from `names` (case-sensitive): a string, or an object whose single key is the name and
// whose value is null. Returns the index.
Result<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names);

// A variant with content: an object with exactly one key from `names`. Returns the index and the
// content value.
struct Variant {
    size_t index;
    const Json* content;
};
Result<Variant> read_variant(const Json& v, std::span<const std::string_view> names);

Error unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace zephrin::persist::json_read

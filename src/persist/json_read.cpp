/*
 * Parses JSON text into a tree, then reads typed values out of it. A record is read by opening it
 * on an object or array, asking it for a pointer to one value, and passing that to a read function
 * that checks the type and converts. Records, field results and variants point into the tree, so
 * it must outlive them and stay unmodified. Mismatches come back as an Error, with type errors
 * sharing one wording and name lookups one search.
 */
#include "persist/json_read.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace zephrin::persist::json_read {

namespace {

// Thrown from inside the parser callback to abandon the parse at once. It is not a
// Json::exception, so parse can tell it from a syntax error and word it separately.
struct DuplicateField {
    std::string key;
};

}  // namespace

Result<Json> parse(std::string_view text, const DuplicateCheck& check, std::size_t max_depth) {
    struct Frame {
        bool checked{false};
        std::set<std::string> keys;
    };
    // One frame per open container, so its size when an object starts is that object's depth: 0
    // for the root, 1 for a record directly under it.
    std::vector<Frame> stack;
    std::string root_key;
    Json::parser_callback_t callback = nullptr;
    if (check) {
        callback = [&](int, Json::parse_event_t event, Json& parsed) -> bool {
            switch (event) {
                case Json::parse_event_t::object_start:
                    stack.push_back(Frame{check(stack.size(), stack.empty() ? "" : root_key), {}});
                    break;
                case Json::parse_event_t::array_start:
                    stack.push_back(Frame{});
                    break;
                case Json::parse_event_t::object_end:
                case Json::parse_event_t::array_end:
                    if (!stack.empty())
                        stack.pop_back();
                    break;
                case Json::parse_event_t::key: {
                    std::string key = parsed.get<std::string>();
                    // Keys are recorded only in checked objects. With `{"a": 1, "a": 2}` and the
                    // root checked, the first `a` is inserted and the second insert reports false,
                    // which throws.
                    if (stack.back().checked && !stack.back().keys.insert(key).second)
                        throw DuplicateField{key};
                    // Only keys of the root object arrive with one frame open, so the name stays
                    // in place for everything nested under it; a root array leaves it empty.
                    if (stack.size() == 1)
                        root_key = std::move(key);
                    break;
                }
                default:
                    break;
            }
            return true;
        };
    }
    try {
        return parse_json_bounded<Json>(text, callback, JsonFailure::Throws, max_depth);
    } catch (const DuplicateField& d) {
        return Error("duplicate field `" + d.key + "`");
    } catch (const Json::exception& e) {
        std::string what = e.what();
        // Drops the library's tag, so `[json.exception.parse_error.101] parse error` reads from
        // `parse error` on. Messages without that prefix pass unchanged.
        if (auto close = what.find("] ");
            what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        return Error(std::move(what));
    }
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::number_integer:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

Error invalid_type(const Json& value, std::string_view expected) {
    return Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// Refuses an array that is too long but not a short one: whether missing trailing values matter is
// decided field by field. The record keeps only a pointer to `value`.
Result<Record> Record::open(const Json& value, std::string_view name, size_t field_count,
                            bool allow_array) {
    if (!value.is_object() && !(allow_array && value.is_array()))
        return invalid_type(value, name);
    if (value.is_array() && value.size() > field_count)
        return Error("invalid length " + std::to_string(value.size()) + ", expected " +
                     std::string(name) + " with " + std::to_string(field_count) + " elements");
    Record r;
    r.value_ = &value;
    r.name_ = name;
    r.field_count_ = field_count;
    return r;
}

// A null pointer means absent, while a JSON null that is present comes back as a pointer to it. In
// array form `index` picks the value and `key` is ignored: with two values, index 2 gives null for
// Default and an error otherwise. In object form only Fails makes an absent key an error.
Result<const Json*> Record::field(size_t index, std::string_view key, Absent absent) const {
    if (value_->is_array()) {
        if (index < value_->size())
            return &(*value_)[index];
        if (absent == Absent::Default)
            return static_cast<const Json*>(nullptr);
        return Error("invalid length " + std::to_string(value_->size()) + ", expected " + name_ +
                     " with " + std::to_string(field_count_) + " elements");
    }
    auto it = value_->find(std::string(key));
    if (it != value_->end())
        return &*it;
    if (absent == Absent::Fails)
        return Error("missing field `" + std::string(key) + "`");
    return static_cast<const Json*>(nullptr);
}

Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean())
        return invalid_type(v, "a boolean");
    return v.get<bool>();
}

Result<std::string> read_string(const Json& v) {
    if (!v.is_string())
        return invalid_type(v, "a string");
    return v.get<std::string>();
}

Result<uint64_t> read_u64(const Json& v) {
    if (v.is_number_unsigned())
        return v.get<uint64_t>();
    // The library parses non-negative literals as unsigned, so a parsed -1 comes here and ends in
    // the range error. A non-negative value stored as signed still converts.
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i >= 0)
            return static_cast<uint64_t>(i);
        return Error("invalid value: integer `" + v.dump() + "`, expected u64");
    }
    return invalid_type(v, "u64");
}

Result<uint32_t> read_u32(const Json& v) {
    if (!v.is_number_integer())
        return invalid_type(v, "u32");
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        // 4294967295 is the largest that passes; 4294967296 and negative numbers end in the range
        // error below.
        if (u <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(u);
    }
    return Error("invalid value: integer `" + v.dump() + "`, expected u32");
}

Result<int64_t> read_i64(const Json& v) {
    // is_number_integer is also true for unsigned values, so these are range-checked first:
    // 9223372036854775808 would turn negative if it reached the signed read.
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(u);
        return Error("invalid value: integer `" + v.dump() + "`, expected i64");
    }
    if (v.is_number_integer())
        return v.get<int64_t>();
    return invalid_type(v, "i64");
}

Result<float> read_f32(const Json& v) {
    if (v.is_number_float())
        return static_cast<float>(v.get<double>());
    if (v.is_number_unsigned())
        return static_cast<float>(v.get<uint64_t>());
    if (v.is_number_integer())
        return static_cast<float>(v.get<int64_t>());
    return invalid_type(v, "f32");
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string text = "unknown variant `" + std::string(name) + "`, expected ";
    if (names.size() == 1) {
        text += "`" + std::string(names[0]) + "`";
    } else {
        text += "one of ";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i)
                text += ", ";
            text += "`" + std::string(names[i]) + "`";
        }
    }
    return Error(std::move(text));
}

static Result<size_t> find_name(const std::string& name, std::span<const std::string_view> names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    return unknown_variant(name, names);
}

Result<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names) {
    if (v.is_string())
        return find_name(v.get<std::string>(), names);
    if (v.is_object() && v.size() == 1) {
        // The name is looked up before the content is judged, so an unknown name with content 1
        // reports the name rather than the type of 1.
        size_t index = ZTRY(find_name(v.begin().key(), names));
        if (!v.begin().value().is_null())
            return invalid_type(v.begin().value(), "unit variant");
        return index;
    }
    if (v.is_object())
        return Error("invalid type: map, expected a map with a single key");
    return invalid_type(v, "variant identifier");
}

Result<Variant> read_variant(const Json& v, std::span<const std::string_view> names) {
    if (v.is_string()) {
        // The lookup only picks the error: an unknown name is reported as such, a known one as
        // lacking its content.
        size_t index = ZTRY(find_name(v.get<std::string>(), names));
        (void)index;
        return Error("invalid type: unit variant, expected a variant with content");
    }
    if (!v.is_object())
        return invalid_type(v, "enum");
    if (v.size() != 1)
        return Error("invalid type: map, expected a map with a single key");
    size_t index = ZTRY(find_name(v.begin().key(), names));
    return Variant{index, &v.begin().value()};
}

}  // namespace zephrin::persist::json_read

#pragma once

// Reading of stored records. The stock JSON parser silently lets a repeated key win, but a
// repeated known key makes a stored record unreadable, so parsing here remembers every repeat
// (by JSON pointer) and the field readers refuse the ones they care about. Objects keep their
// key order, and a repeated unknown key keeps its first position with the later value.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_json.h"
#include "base/result.h"

namespace zephrin::agent {

using Json = nlohmann::ordered_json;

// A parsed document together with the pointers of the keys that occurred twice in one object.
struct ParsedJson {
    Json value;
    std::shared_ptr<const std::set<std::string>> repeated;
};

// Parses one JSON value; only space, tab, line feed and carriage return may surround it. A text
// nested deeper than `max_depth` fails as malformed text does (base/bounded_json.h): the stored
// records' bound by default, the lower one for what another program wrote.
Result<ParsedJson> parse_json_strict(std::string_view text,
                                     std::size_t max_depth = kSavedJsonDepthLimit);

// A stored optional text: the text, or null when there is none.
inline Json optional_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Escapes a key for use as one JSON pointer segment.
std::string pointer_segment(std::string_view key);

// A view of one record inside a parsed document: its value and where it sits.
class RecordView {
public:
    RecordView(const Json& value, std::string pointer,
               std::shared_ptr<const std::set<std::string>> repeated)
        : value_(&value), pointer_(std::move(pointer)), repeated_(std::move(repeated)) {}
    // A view of a value that has no repeats to check (built in memory).
    explicit RecordView(const Json& value) : value_(&value) {}

    const Json& value() const { return *value_; }
    const std::string& pointer() const { return pointer_; }

    RecordView child(std::string_view key) const;
    RecordView element(size_t index) const;

    // True when `key` occurred more than once in this object.
    bool repeated(std::string_view key) const;

private:
    const Json* value_;
    std::string pointer_;
    std::shared_ptr<const std::set<std::string>> repeated_;
};

// The fields of one record read by name. The record is an object, or (when `allow_array`) an array
// holding the fields in declaration order. A known field given twice is an error naming it.
class Fields {
public:
    static Result<Fields> read(const RecordView& record, std::string_view type,
                               std::initializer_list<std::string_view> names,
                               bool allow_array = false);
    // A record of the saved session: an object, or an array of its fields in declaration order
    // holding at least the first `required` of them (the later ones have defaults). Another
    // length fails with "invalid length N, expected struct `type` with M elements".
    static Result<Fields> read_record(const RecordView& record, std::string_view type,
                                      std::initializer_list<std::string_view> names,
                                      size_t required);

    // The field's value; null when absent. A JSON null is returned as is.
    const Json* get(std::string_view name) const;
    RecordView view(std::string_view name) const;
    Result<RecordView> require(std::string_view name) const;
    bool present(std::string_view name) const { return get(name) != nullptr; }
    // Present and not null.
    bool has_value(std::string_view name) const {
        const Json* v = get(name);
        return v && !v->is_null();
    }

    Result<std::string> string(std::string_view name) const;
    Result<std::optional<std::string>> optional_string(std::string_view name) const;
    Result<bool> boolean(std::string_view name) const;
    Result<uint64_t> u64(std::string_view name) const;
    Result<uint32_t> u32(std::string_view name) const;
    Result<std::optional<uint64_t>> optional_u64(std::string_view name) const;

private:
    RecordView record_;
    std::vector<std::string> names_;
    std::vector<std::optional<RecordView>> values_;
    explicit Fields(RecordView record) : record_(std::move(record)) {}
};

// Error texts of the record readers.
Error missing_field(std::string_view name);
Error invalid_type(std::string_view what, const Json& value, std::string_view expected);
Error unknown_variant(std::string_view value, std::initializer_list<std::string_view> expected);

// A name from a fixed set as the session stores it: a string, or an object whose only key is the
// name and whose value is null. Anything else is returned as it is, for the caller's type error.
const Json& unit_variant_name(const Json& value, Json& storage);

// Reads a value as an unsigned integer of at most `max`.
Result<uint64_t> read_unsigned(std::string_view what, const Json& value, uint64_t max);

// The compact text of a value; fails on strings that are not valid UTF-8.
Result<std::string> dump_compact(const Json& value);

}  // namespace zephrin::agent

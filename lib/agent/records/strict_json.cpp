/*
 * Parses JSON into an insertion-ordered document and reads typed record fields out of it, with
 * errors that name the field. The parser feeds `Builder`, which notes the pointer of each repeated
 * key but does not fail on it. `RecordView` pairs a value with its pointer and that shared set,
 * and `Fields::read` uses them to refuse a repeat of a field the record names. The typed accessors
 * then turn absent or mistyped fields into errors.
 */
#include "agent/records/strict_json.h"

#include <fmt/format.h>

namespace zephrin::agent {
namespace {

// Builds an insertion-ordered document and notes every key seen twice in one object.
class Builder : public nlohmann::json_sax<Json> {
public:
    Json root;
    // Holds full pointers, not bare keys: a second "x" inside {"a":{...}} is noted as "/a/x", so
    // an "x" elsewhere is unaffected.
    std::set<std::string> repeated;
    // Stays empty when parsing stops without a call to `parse_error`.
    std::string error;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) override {
        // `place` has to run first, because it sets the pointer that `pointer_of_slot` returns for
        // the new frame.
        Json* slot = place(Json::object());
        stack_.push_back({slot, {}, pointer_of_slot()});
        return true;
    }
    bool key(string_t& k) override {
        Frame& f = stack_.back();
        // The earlier value is already stored when its key comes again, so for {"a":1,"a":2} the
        // second key is found and "/a" is noted. The value 2 then replaces 1.
        if (f.value->contains(k))
            repeated.insert(f.pointer + "/" + pointer_segment(k));
        f.key = k;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Json* slot = place(Json::array());
        stack_.push_back({slot, {}, pointer_of_slot()});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        error = ex.what();
        // Returning false ends the parse; the message is kept for the caller.
        return false;
    }

private:
    struct Frame {
        // Points into the tree under `root`. It stays valid while the container is open, because
        // only the innermost container grows and its parents gain members after it has closed.
        Json* value;
        // The latest key seen, which the next value is stored under. Unused for arrays.
        std::string key;
        std::string pointer;
    };
    std::vector<Frame> stack_;
    std::string last_pointer_;

    // Puts a value where the parser stands and returns it; remembers its pointer for containers.
    Json* place(Json v) {
        // No open container means this is the document's top value, whose pointer is the empty
        // string.
        if (stack_.empty()) {
            root = std::move(v);
            last_pointer_.clear();
            return &root;
        }
        Frame& f = stack_.back();
        if (f.value->is_object()) {
            last_pointer_ = f.pointer + "/" + pointer_segment(f.key);
            // A repeated key finds its existing slot, so the new value takes over the old
            // position.
            Json& slot = (*f.value)[f.key];
            slot = std::move(v);
            return &slot;
        }
        // The size is read before the push, so it is the new element's index: the third element
        // ends in "/2".
        last_pointer_ = f.pointer + "/" + std::to_string(f.value->size());
        f.value->push_back(std::move(v));
        return &f.value->back();
    }
    std::string pointer_of_slot() const { return last_pointer_; }
    bool put(Json v) {
        place(std::move(v));
        return true;
    }
};

// Describes a value for error messages. Signed and unsigned integers are separate types in the
// library but read the same here.
std::string type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::string:
            return fmt::format("string \"{}\"", v.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", v.get<double>());
        case Json::value_t::object:
            return "map";
        case Json::value_t::array:
            return "sequence";
        default:
            return "value";
    }
}

}  // namespace

// Escapes a key as JSON Pointer does, so "a/b" becomes "a~1b" and cannot be confused with "b"
// inside "a". The builder and the views must both use it, or their pointers would not match.
std::string pointer_segment(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

Result<ParsedJson> parse_json_strict(std::string_view text, std::size_t max_depth) {
    Builder builder;
    bool ok = false;
    try {
        ok = sax_parse_bounded<Json>(text, &builder, max_depth);
    } catch (const std::exception& ex) {
        // Exceptions thrown while parsing become ordinary errors, so callers have one way of
        // failing to handle.
        return Error(ex.what());
    }
    if (!ok)
        return Error(builder.error.empty() ? "invalid JSON" : builder.error);
    return ParsedJson{std::move(builder.root),
                      std::make_shared<const std::set<std::string>>(std::move(builder.repeated))};
}

// `at` throws for a missing key, so the key must be known to exist; `Fields::read` checks that
// first.
RecordView RecordView::child(std::string_view key) const {
    return RecordView(value_->at(std::string(key)), pointer_ + "/" + pointer_segment(key),
                      repeated_);
}

RecordView RecordView::element(size_t index) const {
    return RecordView(value_->at(index), pointer_ + "/" + std::to_string(index), repeated_);
}

bool RecordView::repeated(std::string_view key) const {
    // A view without a set reports no repeats.
    return repeated_ && repeated_->count(pointer_ + "/" + pointer_segment(key)) > 0;
}

Error missing_field(std::string_view name) {
    return Error(fmt::format("missing field `{}`", name));
}

Error invalid_type(std::string_view what, const Json& value, std::string_view expected) {
    return Error(
        fmt::format("invalid type for `{}`: {}, expected {}", what, type_name(value), expected));
}

Error unknown_variant(std::string_view value, std::initializer_list<std::string_view> expected) {
    std::string list;
    for (auto name : expected) {
        if (!list.empty())
            list += ", ";
        list += fmt::format("`{}`", name);
    }
    return Error(fmt::format("unknown variant `{}`, expected one of {}", value, list));
}

// A negative or fractional number is a type error, while an integer above `max` is a range error.
// With a `max` of 4294967295, -1 fails the first way and 4294967296 the second.
Result<uint64_t> read_unsigned(std::string_view what, const Json& value, uint64_t max) {
    uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        n = static_cast<uint64_t>(value.get<int64_t>());
    } else {
        return invalid_type(what, value, fmt::format("an integer from 0 to {}", max));
    }
    if (n > max)
        return Error(fmt::format("invalid value for `{}`: {} is out of range", what, n));
    return n;
}

// Dumping throws when a string is not valid UTF-8, which is turned into an error here.
Result<std::string> dump_compact(const Json& value) {
    try {
        return value.dump();
    } catch (const std::exception& ex) {
        return Error(ex.what());
    }
}

Result<Fields> Fields::read_record(const RecordView& record, std::string_view type,
                                   std::initializer_list<std::string_view> names, size_t required) {
    const Json& v = record.value();
    // The minimum length applies to arrays alone. With four names and three required, arrays of
    // two or five elements fail; an object missing a field passes here and fails when that field
    // is asked for.
    if (v.is_array() && (v.size() < required || v.size() > names.size()))
        return Error(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(),
                                 type, names.size()));
    return read(record, type, names, true);
}

// Unwraps {"Plan":null} to "Plan" and returns any other value as it is. The result may refer to
// `storage`, so the caller must keep that alive as long as it uses the reference.
const Json& unit_variant_name(const Json& value, Json& storage) {
    if (!value.is_object() || value.size() != 1 || !value.begin().value().is_null())
        return value;
    storage = value.begin().key();
    return storage;
}

// Collects the named fields without judging their types. An absent field is left empty for the
// accessors to report, and keys outside `names` are ignored, even repeated ones.
Result<Fields> Fields::read(const RecordView& record, std::string_view type,
                            std::initializer_list<std::string_view> names, bool allow_array) {
    Fields f(record);
    for (auto n : names)
        f.names_.emplace_back(n);
    f.values_.resize(f.names_.size());
    const Json& v = record.value();
    if (v.is_object()) {
        for (size_t i = 0; i < f.names_.size(); ++i) {
            if (record.repeated(f.names_[i]))
                return Error(fmt::format("duplicate field `{}`", f.names_[i]));
            if (v.contains(f.names_[i]))
                f.values_[i] = record.child(f.names_[i]);
        }
        return f;
    }
    if (allow_array && v.is_array()) {
        if (v.size() > f.names_.size())
            return Error(fmt::format("invalid length {}, expected {} with {} elements", v.size(),
                                     type, f.names_.size()));
        // A shorter array leaves the trailing fields empty, just like keys missing from an object.
        for (size_t i = 0; i < v.size(); ++i)
            f.values_[i] = record.element(i);
        return f;
    }
    return invalid_type(type, v, fmt::format("struct {}", type));
}

// Null means the field is absent or its name was not listed in `read`. A field present as JSON
// null gives a valid pointer, so callers test for that separately.
const Json* Fields::get(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name)
            return values_[i] ? &values_[i]->value() : nullptr;
    }
    return nullptr;
}

RecordView Fields::view(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name && values_[i])
            return *values_[i];
    }
    // Static, so the null outlives the view returned for an absent field.
    static const Json null_value;
    return RecordView(null_value);
}

// A field present as null passes; checking its type is left to the caller.
Result<RecordView> Fields::require(std::string_view name) const {
    if (!get(name))
        return missing_field(name);
    return view(name);
}

Result<std::string> Fields::string(std::string_view name) const {
    const Json* v = get(name);
    if (!v)
        return missing_field(name);
    if (!v->is_string())
        return invalid_type(name, *v, "a string");
    return v->get<std::string>();
}

Result<std::optional<std::string>> Fields::optional_string(std::string_view name) const {
    const Json* v = get(name);
    // Absent and null both give an empty optional, while a value of another type is still an
    // error.
    if (!v || v->is_null())
        return std::optional<std::string>();
    if (!v->is_string())
        return invalid_type(name, *v, "a string or null");
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> Fields::boolean(std::string_view name) const {
    const Json* v = get(name);
    if (!v)
        return missing_field(name);
    if (!v->is_boolean())
        return invalid_type(name, *v, "a boolean");
    return v->get<bool>();
}

Result<uint64_t> Fields::u64(std::string_view name) const {
    const Json* v = get(name);
    if (!v)
        return missing_field(name);
    return read_unsigned(name, *v, UINT64_MAX);
}

Result<uint32_t> Fields::u32(std::string_view name) const {
    const Json* v = get(name);
    if (!v)
        return missing_field(name);
    // The cast loses nothing, because larger values were refused by the limit.
    return static_cast<uint32_t>(ZTRY(read_unsigned(name, *v, UINT32_MAX)));
}

Result<std::optional<uint64_t>> Fields::optional_u64(std::string_view name) const {
    const Json* v = get(name);
    if (!v || v->is_null())
        return std::optional<uint64_t>();
    return std::optional<uint64_t>(ZTRY(read_unsigned(name, *v, UINT64_MAX)));
}

}  // namespace zephrin::agent

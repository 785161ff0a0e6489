/*
 * Converts a `Usage` to JSON and back, with one small writer or reader for each nested part.
 * Reading stops at the first problem and passes its error up through `ZTRY`, so a caller gets a
 * complete `Usage` or none. Windows and scopes are written as tagged values: a bare string for a
 * kind without data, a one-key object for a kind that carries some. The readers tell a wrong name
 * from a right name in the wrong shape.
 */
#include "agent/limits/usage.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "agent/records/strict_json.h"

namespace zephrin::agent {
namespace {

// The shortest decimal that reads back as the same float, held as a double so the writer keeps
// it short ("0.1", not "0.10000000149011612").
Json float_number(float value) {
    // The shortest form of a float is well under 32 characters, which is why `ec` can be ignored.
    // `to_chars` writes no terminator, so the text is copied into a string before `strtod` reads
    // it.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return Json(std::strtod(std::string(buffer, end).c_str(), nullptr));
}

// Only Minutes carries a number, so only it becomes an object: 300 minutes gives {"Minutes":300},
// while Week gives "Week". `window_from_json` accepts exactly these shapes, so the two must change
// together.
Json window_to_json(const LimitWindow& window) {
    switch (window.kind) {
        case LimitWindowKind::Session:
            return "Session";
        case LimitWindowKind::Week:
            return "Week";
        case LimitWindowKind::Unspecified:
            return "Unspecified";
        case LimitWindowKind::Minutes: {
            Json object = Json::object();
            object["Minutes"] = window.minutes;
            return object;
        }
    }
    // Reached only if `kind` holds a value outside the enum; the result still reads back as a
    // valid window.
    return "Unspecified";
}

Json optional_i64(const std::optional<std::int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A missing field and an explicit null both give an empty optional, which matches the null that
// `optional_i64` writes. A number with a fraction or exponent, such as 5.0, is not an integer here
// and is refused.
Result<std::optional<std::int64_t>> read_optional_i64(const Fields& fields, std::string_view name) {
    const Json* v = fields.get(name);
    if (!v || v->is_null())
        return std::optional<std::int64_t>();
    if (v->is_number_integer()) {
        // Non-negative integers are stored unsigned, so one above the i64 maximum would turn
        // negative in the conversion below: 9223372036854775807 passes, 9223372036854775808 is
        // refused.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_type("integer", *v, "i64");
        return std::optional<std::int64_t>(v->get<std::int64_t>());
    }
    return invalid_type("value", *v, "i64");
}

Result<LimitWindow> window_from_json(const RecordView& view) {
    const Json& v = view.value();
    if (v.is_string()) {
        auto name = v.get<std::string>();
        if (name == "Session")
            return LimitWindow{LimitWindowKind::Session};
        if (name == "Week")
            return LimitWindow{LimitWindowKind::Week};
        if (name == "Unspecified")
            return LimitWindow{LimitWindowKind::Unspecified};
        // "Minutes" alone is a known name that lacks its number, so it gets a shape error instead
        // of being called unknown.
        if (name != "Minutes")
            return unknown_variant(name, {"Session", "Week", "Minutes", "Unspecified"});
        return invalid_type("unit variant", v, "newtype variant");
    }
    // Exactly one key is required: with two, the object would name two kinds at once.
    if (v.is_object() && v.size() == 1) {
        // The reverse mistake: {"Week":1} names a kind that takes no data, while {"Month":1} names
        // no kind at all.
        if (!v.contains("Minutes")) {
            auto name = v.begin().key();
            if (name == "Session" || name == "Week" || name == "Unspecified")
                return invalid_type("newtype variant", v, "unit variant");
            return unknown_variant(name, {"Session", "Week", "Minutes", "Unspecified"});
        }
        const Json& minutes = v["Minutes"];
        if (!minutes.is_number_integer() ||
            (minutes.is_number_unsigned() &&
             minutes.get<std::uint64_t>() >
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
            return invalid_type("value", minutes, "i64");
        return LimitWindow{LimitWindowKind::Minutes, minutes.get<std::int64_t>()};
    }
    return invalid_type("value", v, "enum LimitWindow");
}

// Null means the limit has no scope. A scope that is present must be an object with one key, Model
// or Bucket, holding a string, such as {"Model":"Opus"}.
Result<std::optional<LimitScope>> scope_from_json(const RecordView& view) {
    const Json& v = view.value();
    if (v.is_null())
        return std::optional<LimitScope>();
    if (v.is_object() && v.size() == 1) {
        auto name = v.begin().key();
        // Set in both branches that go on; the third one returns.
        LimitScopeKind kind;
        if (name == "Model") {
            kind = LimitScopeKind::Model;
        } else if (name == "Bucket") {
            kind = LimitScopeKind::Bucket;
        } else {
            return unknown_variant(name, {"Model", "Bucket"});
        }
        if (!v.begin().value().is_string())
            return invalid_type("value", v.begin().value(), "a string");
        return std::optional<LimitScope>(LimitScope{kind, v.begin().value().get<std::string>()});
    }
    // A bare name is an error either way, but a known one is reported as lacking its text.
    if (v.is_string()) {
        auto name = v.get<std::string>();
        if (name == "Model" || name == "Bucket")
            return invalid_type("unit variant", v, "newtype variant");
        return unknown_variant(name, {"Model", "Bucket"});
    }
    return invalid_type("value", v, "enum LimitScope");
}

Result<UsageLimit> limit_from_json(const RecordView& record) {
    auto fields =
        ZTRY(Fields::read(record, "UsageLimit", {"window", "scope", "percent", "resets_at"}));
    UsageLimit limit;
    // The inner `ZTRY` reports a missing window, the outer one a malformed window. Fields are
    // checked in the order written here, which decides the error shown when several are wrong.
    limit.window = ZTRY(window_from_json(ZTRY(fields.require("window"))));
    // Taken with `view` instead of `require`, so a limit without a scope field reads like one with
    // a null scope.
    limit.scope = ZTRY(scope_from_json(fields.view("scope")));
    const Json& percent = ZTRY(fields.require("percent")).value();
    if (!percent.is_number())
        return invalid_type("value", percent, "f32");
    // JSON numbers are read as doubles. Narrowing the 0.1 written by `float_number` gives back the
    // same float it started from, so a saved percentage compares equal after reading.
    limit.percent = static_cast<float>(percent.get<double>());
    limit.resets_at = ZTRY(read_optional_i64(fields, "resets_at"));
    return limit;
}

Result<LimitReset> reset_from_json(const RecordView& record) {
    auto fields = ZTRY(Fields::read(record, "LimitReset", {"id", "expires_at"}));
    LimitReset reset;
    reset.id = ZTRY(fields.string("id"));
    reset.expires_at = ZTRY(read_optional_i64(fields, "expires_at"));
    return reset;
}

}  // namespace

// Keys appear in the text in the order they are assigned here, so moving an assignment changes the
// file. Absent values are written as null and empty lists as [], never left out.
Json usage_to_json(const Usage& usage) {
    Json object = Json::object();
    object["plan"] = usage.plan ? Json(*usage.plan) : Json(nullptr);
    Json limits = Json::array();
    for (const auto& limit : usage.limits) {
        // JSON has no infinity or NaN. The library would print null, which `limit_from_json`
        // refuses, so one such limit would make the whole file unreadable.
        if (!std::isfinite(limit.percent))
            continue;
        Json entry = Json::object();
        entry["window"] = window_to_json(limit.window);
        if (limit.scope) {
            Json scope = Json::object();
            scope[limit.scope->kind == LimitScopeKind::Model ? "Model" : "Bucket"] =
                limit.scope->text;
            entry["scope"] = std::move(scope);
        } else {
            entry["scope"] = nullptr;
        }
        entry["percent"] = float_number(limit.percent);
        entry["resets_at"] = optional_i64(limit.resets_at);
        limits.push_back(std::move(entry));
    }
    object["limits"] = std::move(limits);
    object["resets"] = usage.resets;
    Json credits = Json::array();
    for (const auto& credit : usage.reset_credits) {
        Json entry = Json::object();
        entry["id"] = credit.id;
        entry["expires_at"] = optional_i64(credit.expires_at);
        credits.push_back(std::move(entry));
    }
    object["reset_credits"] = std::move(credits);
    return object;
}

// Only `limits` must be present, though it may be empty. One bad element in either list fails the
// whole record.
Result<Usage> usage_from_json(const RecordView& record) {
    auto fields =
        ZTRY(Fields::read(record, "Usage", {"plan", "limits", "resets", "reset_credits"}));
    Usage usage;
    usage.plan = ZTRY(fields.optional_string("plan"));
    RecordView limits = ZTRY(fields.require("limits"));
    if (!limits.value().is_array())
        return invalid_type("value", limits.value(), "a sequence");
    for (size_t i = 0; i < limits.value().size(); ++i)
        usage.limits.push_back(ZTRY(limit_from_json(limits.element(i))));
    // Skipping an absent field leaves the struct's default of 0; likewise an absent
    // `reset_credits` leaves an empty list.
    if (fields.present("resets"))
        usage.resets = ZTRY(fields.u32("resets"));
    if (fields.present("reset_credits")) {
        RecordView credits = fields.view("reset_credits");
        if (!credits.value().is_array())
            return invalid_type("value", credits.value(), "a sequence");
        for (size_t i = 0; i < credits.value().size(); ++i)
            usage.reset_credits.push_back(ZTRY(reset_from_json(credits.element(i))));
    }
    return usage;
}

}  // namespace zephrin::agent

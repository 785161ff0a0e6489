/*
 * Checks the depth-limited JSON readers against the nlohmann library they are built on. Inputs run
 * through `parse_json_bounded`, `parse_saved_json` and `sax_parse_bounded`, and where the nesting
 * is allowed the result or error text has to match what the library gives for the same input.
 * Where the nesting is too deep, the failure has to arrive as an ordinary parse failure: a thrown
 * `parse_error`, a discarded value, or one error event to a SAX reader. `nested_arrays` supplies
 * the deep inputs, and `Recorder` counts the events a SAX reader is given.
 */
#include "base/bounded_json.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace zephrin {
namespace {

using nlohmann::json;

// `nested_arrays(2)` is "[[]]", so the argument is exactly the number of containers open at the
// innermost point. A depth of 0 gives empty text, which is no JSON value.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BoundedJson, NestingUpToTheLimitParsesAndOneLevelMoreFails) {
    // Each case: the text, the limit, and whether it parses.
    struct Case {
        std::string text;
        std::size_t limit;
        bool parses;
    } cases[] = {
        {"1", 0, true},  // a scalar opens nothing
        {"[]", 0, false},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {R"({"a":{"b":[1]}})", 3, true},
        {R"({"a":{"b":[1]}})", 2, false},
        {R"([{"a":[]},{"b":{}}])", 3, true},
        {R"([{"a":[]},{"b":{"c":[]}}])", 3, false},  // only the last branch is too deep
        {nested_arrays(kJsonDepthLimit), kJsonDepthLimit, true},
        {nested_arrays(kJsonDepthLimit + 1), kJsonDepthLimit, false},
        {nested_arrays(kSavedJsonDepthLimit), kSavedJsonDepthLimit, true},
        {nested_arrays(kSavedJsonDepthLimit + 1), kSavedJsonDepthLimit, false},
    };
    for (const Case& c : cases) {
        // `Discards` turns a failure into a discarded value instead of an exception, so one check
        // covers both outcomes.
        json value = parse_json_bounded(c.text, nullptr, JsonFailure::Discards, c.limit);
        EXPECT_EQ(!value.is_discarded(), c.parses) << c.text << " limit " << c.limit;
        if (c.parses) {
            // An accepted text must also come out unchanged: the limit may reject input but not
            // alter a value.
            EXPECT_EQ(value, json::parse(c.text)) << c.text;
        }
    }
}

TEST(BoundedJson, DepthIsHowManyAreOpenAtOnceNotHowManyThereAre) {
    std::string wide = "[";
    // The first element has no comma before it, giving "[[{}],[{}],…]". That is 2001 containers in
    // total but at most three open together: the outer array, an inner array and its object. The
    // limit of 3 below is therefore just enough.
    for (int i = 0; i < 1000; ++i)
        wide += i ? ",[{}]" : "[{}]";
    wide += "]";
    EXPECT_FALSE(parse_json_bounded(wide, nullptr, JsonFailure::Discards, 3).is_discarded());
    // Brackets inside strings are text.
    const std::string quoted = R"(["[[[[{{{{", {"]]]]": "}}}}"}])";
    // The outer array and its one object use up the limit of 2, so counting even one bracket from
    // inside a string would make this fail.
    EXPECT_EQ(parse_json_bounded(quoted, nullptr, JsonFailure::Discards, 2), json::parse(quoted));
}

TEST(BoundedJson, OrdinaryTextFailsOrParsesExactlyAsTheLibraryHasIt) {
    // Valid, malformed, trailing text, empty: the same value or the same error.
    for (const char* text : {R"({"b":1,"a":[true,null,"x"]})", "[1,2", "{} x", "", "  7  ",
                             R"({"a":1,"a":2})", "[1,]", "\"\\ud800\""}) {
        // The `false` asks the library for a discarded value on malformed text, the counterpart of
        // `JsonFailure::Discards`.
        json expected = json::parse(text, nullptr, false);
        json got = parse_json_bounded(text, nullptr, JsonFailure::Discards);
        EXPECT_EQ(got.is_discarded(), expected.is_discarded()) << text;
        if (!expected.is_discarded()) {
            EXPECT_EQ(got, expected) << text;
        }
        // Both texts start empty, so a case that parses compares "" with "", and a case where just
        // one parser throws shows up as a mismatch.
        std::string expected_error, got_error;
        try {
            const json ignored = json::parse(text);
        } catch (const json::parse_error& e) {
            expected_error = e.what();
        }
        try {
            (void)parse_json_bounded(text);
        } catch (const json::parse_error& e) {
            // The library puts the position of the error into `what()`, so equal texts also mean
            // the error was found at the same place.
            got_error = e.what();
        }
        EXPECT_EQ(got_error, expected_error) << text;
    }
    // Key order is the ordered type's.
    EXPECT_EQ(parse_json_bounded<nlohmann::ordered_json>(R"({"b":1,"a":2})").dump(),
              R"({"b":1,"a":2})");
}

TEST(BoundedJson, TooDeepFailsAsAParseErrorOfTheLibrary) {
    const std::string deep = nested_arrays(kJsonDepthLimit + 1);
    EXPECT_THROW((void)parse_json_bounded(deep), json::parse_error);
    EXPECT_THROW((void)parse_json_bounded<nlohmann::ordered_json>(deep),
                 nlohmann::ordered_json::parse_error);
    // `EXPECT_THROW` above already proves that something is thrown; this block looks at the
    // wording. The number in the expected text is written out, so a changed limit has to be
    // changed here too.
    try {
        (void)parse_json_bounded(deep);
    } catch (const json::exception& e) {
        EXPECT_NE(std::string(e.what()).find("nesting deeper than 256 levels"), std::string::npos)
            << e.what();
    }
    // The saved records' limit takes what the outside limit refuses.
    EXPECT_FALSE(parse_saved_json(deep, JsonFailure::Discards).is_discarded());
    EXPECT_TRUE(parse_saved_json(nested_arrays(kSavedJsonDepthLimit + 1), JsonFailure::Discards)
                    .is_discarded());
}

TEST(BoundedJson, AHundredThousandLevelsFailWithoutOverflowingTheStack) {
    const std::string deep = nested_arrays(100'000);
    EXPECT_TRUE(parse_json_bounded(deep, nullptr, JsonFailure::Discards).is_discarded());
    // The same text again through a stream, an input that does not hand over its characters as one
    // block of memory.
    std::istringstream stream(deep);
    EXPECT_TRUE(parse_json_bounded(stream, nullptr, JsonFailure::Discards).is_discarded());
    // Builds {"a":{"a":…1}}. The innermost key needs the value 1, since without it the text would
    // be malformed and could fail for a reason other than its depth.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < 100'000; ++i)
            s += "{\"a\":";
        return s + "1" + std::string(100'000, '}');
    }();
    EXPECT_TRUE(parse_saved_json(objects, JsonFailure::Discards).is_discarded());
}

TEST(BoundedJson, ACallbackSeesWhatTheLibraryWouldShowIt) {
    // Drops every "secret" member; the callback's discard of the whole value reads as null.
    json::parser_callback_t drop = [](int, json::parse_event_t event, json& parsed) {
        // At a `key` event `parsed` holds the member's name, and returning false drops the member
        // with its value. The text below is reduced to {"a":{"b":[2]}}.
        return !(event == json::parse_event_t::key && parsed == "secret");
    };
    const std::string text = R"({"a":{"secret":1,"b":[2]},"secret":3})";
    EXPECT_EQ(parse_json_bounded(text, drop), json::parse(text, drop));
    json::parser_callback_t refuse_all = [](int, json::parse_event_t, json&) { return false; };
    // Pins the library's own behaviour first: a refused top-level value is null, not discarded.
    // The bounded parser has to keep that difference, because discarded means the parse failed.
    EXPECT_TRUE(json::parse("[1]", refuse_all).is_null());
    EXPECT_TRUE(parse_json_bounded("[1]", refuse_all).is_null());
    // Malformed or too deep text is still reported as a failure when a callback is present, rather
    // than as the null of a refused value.
    EXPECT_TRUE(parse_json_bounded("[1", drop, JsonFailure::Discards).is_discarded());
    EXPECT_TRUE(parse_json_bounded(nested_arrays(kJsonDepthLimit + 1), drop, JsonFailure::Discards)
                    .is_discarded());
    EXPECT_THROW((void)parse_json_bounded(nested_arrays(kJsonDepthLimit + 1), drop),
                 json::parse_error);
}

// Records the events a reader of its own gets.
class Recorder : public nlohmann::json_sax<json> {
public:
    // Counts arrays and objects together and is not lowered when one closes, so it is a total and
    // not the current depth.
    int opened = 0;
    int errors = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // The comparison is true after the increment, so the event is counted and parsing goes on.
    bool start_object(std::size_t) override { return ++opened > 0; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return ++opened > 0; }
    bool end_array() override { return true; }
    // Returning false ends the parse, which is how the reader's refusal becomes the false result
    // of the whole call.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        ++errors;
        return false;
    }
};

TEST(BoundedJson, AReaderOfItsOwnGetsTheDepthAsItsOwnParseError) {
    // Each case: the text, whether it parses, and how many containers the reader saw open.
    struct Case {
        std::string text;
        bool parses;
        int opened;
        int errors;
    } cases[] = {
        {"[[1],{}]", true, 3, 0},
        {"[[[1]]]", false, 2, 1},  // the third never reaches the reader
        {"[[1]", false, 2, 1},     // malformed, as the library reports it
        {nested_arrays(100'000), false, 2, 1},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, since its counts are not reset.
        Recorder recorder;
        // The message shows the first nine characters, as one of the texts is 200,000 characters
        // long.
        EXPECT_EQ(sax_parse_bounded<json>(c.text, &recorder, 2), c.parses) << c.text.substr(0, 9);
        EXPECT_EQ(recorder.opened, c.opened) << c.text.substr(0, 9);
        EXPECT_EQ(recorder.errors, c.errors) << c.text.substr(0, 9);
    }
}

}  // namespace
}  // namespace zephrin

#pragma once

// Parsing JSON that comes from outside the application with a bound on how deeply it nests.
//
// The JSON library parses without recursion and frees a value without recursion, but copying a
// value, comparing two, writing one out and every walk of our own recurse once per level. A line
// of a hundred thousand nested arrays (200 KB) is valid JSON, and the first copy of it overflows
// the stack of whichever thread holds it. So every reader of outside JSON parses through here:
// a text nested deeper than the limit fails to parse, exactly as malformed text does (the same
// exception, the same discarded value, the same SAX parse error), and the reader passes it over
// the way it already passes over a broken line or file. No value deeper than the limit is ever
// built, so what is parsed can be copied, compared and walked anywhere.
//
// Depth counts the arrays and objects open at once: a scalar is at depth 0, "[]" is 1, "[{}]" 2.
// The count is taken on the parser's events, so brackets inside strings never count.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace zephrin {

// The deepest nesting read from another program, a file someone else writes, or the user's own
// settings. No legitimate message comes near it; values this deep still copy on any thread.
inline constexpr std::size_t kJsonDepthLimit = 256;

// The deepest nesting read back from the application's own saved records. Those wrap values read
// under the limit above (an agent's tool input inside a saved chat) in records of their own, so
// the bound is higher: whatever was accepted once must read back after it was saved.
inline constexpr std::size_t kSavedJsonDepthLimit = 2 * kJsonDepthLimit;

// What a text that fails to parse gives.
enum class JsonFailure {
    Throws,    // a JSON parse error, as json::parse throws
    Discards,  // a discarded value, as json::parse(text, nullptr, false) returns
};

// A SAX handler that passes every event on to `inner` and fails the parse, through `inner`'s own
// parse_error, at the first array or object that would open deeper than `limit`.
template <class J, class Sax>
class DepthBoundSax {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;

    DepthBoundSax(Sax& inner, std::size_t limit) : inner_(inner), limit_(limit) {}

    bool null() { return inner_.null(); }
    bool boolean(bool v) { return inner_.boolean(v); }
    bool number_integer(number_integer_t v) { return inner_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return inner_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& text) {
        return inner_.number_float(v, text);
    }
    bool string(string_t& v) { return inner_.string(v); }
    bool binary(binary_t& v) { return inner_.binary(v); }
    bool key(string_t& k) { return inner_.key(k); }

    bool start_object(std::size_t n) { return open() && inner_.start_object(n); }
    bool end_object() {
        --depth_;
        return inner_.end_object();
    }
    bool start_array(std::size_t n) { return open() && inner_.start_array(n); }
    bool end_array() {
        --depth_;
        return inner_.end_array();
    }

    // A template, as in the library's own handlers, so that the error keeps its type (a parse
    // error thrown as such, not as its base).
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
        return inner_.parse_error(position, last_token, ex);
    }

private:
    bool open() {
        if (depth_ < limit_) {
            ++depth_;
            return true;
        }
        // Reported as a syntax error, so each handler fails the way it fails on a broken text
        // (the library's own handlers throw it when they were asked to).
        const auto error = J::parse_error::create(
            101, 0, "nesting deeper than " + std::to_string(limit_) + " levels", nullptr);
        (void)inner_.parse_error(0, "", error);
        return false;
    }

    Sax& inner_;
    std::size_t limit_;
    std::size_t depth_{0};
};

// J::sax_parse over `input` (a string, a string view, an input stream) with the depth bound:
// false when the text is malformed, too deep, or `sax` stopped it.
template <class J, class Input, class Sax>
bool sax_parse_bounded(Input&& input, Sax* sax, std::size_t limit = kJsonDepthLimit) {
    DepthBoundSax<J, Sax> bound(*sax, limit);
    return J::sax_parse(std::forward<Input>(input), &bound, nlohmann::json::input_format_t::json,
                        true);
}

// J::parse over `input` with the depth bound. With a callback, the callback sees what it would
// see from J::parse; a text too deep fails as a malformed one does, per `failure`.
template <class J = nlohmann::json, class Input>
J parse_json_bounded(Input&& input, typename J::parser_callback_t callback = nullptr,
                     JsonFailure failure = JsonFailure::Throws,
                     std::size_t limit = kJsonDepthLimit) {
    const bool throws = failure == JsonFailure::Throws;
    J result;
    // The library's own two handlers, as J::parse uses them; the error and null rules after the
    // parse are J::parse's too. Those handlers stop a parse only through their parse error.
    if (callback) {
        nlohmann::detail::json_sax_dom_callback_parser<J> dom(result, std::move(callback), throws);
        if (!sax_parse_bounded<J>(std::forward<Input>(input), &dom, limit))
            return J(J::value_t::discarded);
        if (result.is_discarded())
            return J(nullptr);
        return result;
    }
    nlohmann::detail::json_sax_dom_parser<J> dom(result, throws);
    if (!sax_parse_bounded<J>(std::forward<Input>(input), &dom, limit))
        return J(J::value_t::discarded);
    return result;
}

// The same with the limit of the application's own saved records.
template <class J = nlohmann::json, class Input>
J parse_saved_json(Input&& input, JsonFailure failure = JsonFailure::Throws) {
    return parse_json_bounded<J>(std::forward<Input>(input), nullptr, failure,
                                 kSavedJsonDepthLimit);
}

}  // namespace zephrin

#include "base/redact.h"

#include <array>
#include <vector>

#include "base/lowercase.h"

namespace zephrin {
namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_key_char(char c) {
    return is_alnum(c) || c == '_' || c == '-';
}
bool is_name_char(char c) {
    return is_key_char(c) || c == '.';
}
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != ascii_lower(prefix[i]))
            return false;
    }
    return true;
}

// Names whose value is a secret. Counts of tokens ("max_tokens", "input_tokens") are not.
bool names_a_secret(std::string_view name) {
    std::string n = ascii_lowercase(name);
    if (n.find("tokens") != std::string::npos)
        return false;
    for (std::string_view word : {"key", "token", "secret", "password", "passwd"}) {
        if (n.find(word) != std::string::npos)
            return true;
    }
    return false;
}

struct Shape {
    std::string_view prefix;
    size_t min_length;  // of the whole string, prefix included
    bool upper_only;    // the rest is uppercase letters and digits (cloud access key ids)
};
constexpr std::array kShapes{
    Shape{"sk-", 20, false},         Shape{"sk_live_", 20, false}, Shape{"sk_test_", 20, false},
    Shape{"rk_live_", 20, false},    Shape{"ghp_", 24, false},     Shape{"gho_", 24, false},
    Shape{"ghu_", 24, false},        Shape{"ghs_", 24, false},     Shape{"ghr_", 24, false},
    Shape{"github_pat_", 30, false}, Shape{"xoxb-", 15, false},    Shape{"xoxp-", 15, false},
    Shape{"xoxa-", 15, false},       Shape{"xoxr-", 15, false},    Shape{"xoxs-", 15, false},
    Shape{"glpat-", 20, false},      Shape{"hf_", 30, false},      Shape{"npm_", 36, false},
    Shape{"AKIA", 20, true},         Shape{"ASIA", 20, true},      Shape{"AIza", 39, false},
};

bool has_key_shape(std::string_view word) {
    for (const Shape& shape : kShapes) {
        if (word.size() < shape.min_length || word.substr(0, shape.prefix.size()) != shape.prefix)
            continue;
        if (!shape.upper_only)
            return true;
        bool upper = true;
        for (char c : word.substr(shape.prefix.size()))
            upper &= (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (upper)
            return true;
    }
    return false;
}

// A JSON web token: three dot-separated parts, the first an encoded JSON object ("eyJ").
bool is_web_token(std::string_view run) {
    if (run.size() < 20 || run.substr(0, 3) != "eyJ")
        return false;
    size_t first = run.find('.');
    if (first == std::string_view::npos)
        return false;
    size_t second = run.find('.', first + 1);
    return second != std::string_view::npos && second > first + 1 && second + 1 < run.size();
}

class Mask {
public:
    explicit Mask(size_t size) : bits_(size, false) {}
    void set(size_t from, size_t to) {
        for (size_t i = from; i < to && i < bits_.size(); ++i)
            bits_[i] = true;
    }
    std::string apply(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (!bits_[i]) {
                out.push_back(text[i]);
                continue;
            }
            out += kRedacted;
            while (i + 1 < text.size() && bits_[i + 1])
                ++i;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

// Strings that look like keys wherever they stand.
void mark_shapes(std::string_view text, Mask& mask) {
    size_t i = 0;
    while (i < text.size()) {
        if (!is_name_char(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_name_char(text[end]))
            ++end;
        // A sentence's full stop is not part of the word before it.
        size_t stop = end;
        while (stop > i && text[stop - 1] == '.')
            --stop;
        std::string_view run = text.substr(i, stop - i);
        if (is_web_token(run)) {
            mask.set(i, stop);
        } else {
            // Dots split the run into words, each checked on its own.
            size_t at = 0;
            while (at < run.size()) {
                size_t dot = run.find('.', at);
                if (dot == std::string_view::npos)
                    dot = run.size();
                if (has_key_shape(run.substr(at, dot - at)))
                    mask.set(i + at, i + dot);
                at = dot + 1;
            }
        }
        i = end;
    }
}

bool ends_value(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';' || c == '&' ||
           c == '"' || c == '\'' || c == ')' || c == '}' || c == ']' || c == '>';
}

size_t skip_blanks(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// The value after a secret's name and "=" or ":", quoted or not.
void mark_assignments(std::string_view text, Mask& mask) {
    size_t i = 0;
    while (i < text.size()) {
        if (!is_name_char(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && is_name_char(text[end]))
            ++end;
        std::string_view name = text.substr(i, end - i);
        i = end;
        if (!names_a_secret(name))
            continue;
        size_t at = end;
        if (at < text.size() && (text[at] == '"' || text[at] == '\''))
            ++at;
        at = skip_blanks(text, at);
        if (at >= text.size() || (text[at] != '=' && text[at] != ':'))
            continue;
        char sign = text[at];
        ++at;
        // "==" and "::" are comparisons and scopes, not assignments.
        if (at < text.size() && text[at] == sign)
            continue;
        at = skip_blanks(text, at);
        if (at >= text.size())
            continue;
        size_t from = at;
        size_t to = at;
        // Already redacted (a text that went through here before).
        if (text.substr(at).starts_with(kRedacted)) {
            i = at + kRedacted.size();
            continue;
        }
        if (text[at] == '"' || text[at] == '\'') {
            char quote = text[at];
            from = at + 1;
            to = from;
            while (to < text.size() && text[to] != quote && text[to] != '\n')
                ++to;
        } else {
            while (to < text.size() && !ends_value(text[to]))
                ++to;
        }
        if (to > from)
            mask.set(from, to);
        i = to;
    }
}

// The credential of an authorisation header.
void mark_schemes(std::string_view text, Mask& mask) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && is_name_char(text[i - 1]))
            continue;
        size_t at = 0;
        for (std::string_view scheme : {"bearer ", "basic "}) {
            if (starts_with_nocase(text.substr(i), scheme)) {
                at = i + scheme.size();
                break;
            }
        }
        if (at == 0)
            continue;
        at = skip_blanks(text, at);
        size_t to = at;
        while (to < text.size() && (is_name_char(text[to]) || text[to] == '~' || text[to] == '+' ||
                                    text[to] == '/' || text[to] == '='))
            ++to;
        if (to - at >= 8)
            mask.set(at, to);
    }
}

}  // namespace

std::string redact_secrets(std::string_view text) {
    Mask mask(text.size());
    mark_shapes(text, mask);
    mark_assignments(text, mask);
    mark_schemes(text, mask);
    return mask.apply(text);
}

}  // namespace zephrin

#pragma once

// One wildcard pattern of an ignore file, matched against a relative path the way git matches
// them: "*" and "?" and "[...]" never cross a "/", "**" between slashes (or at either end)
// crosses any number of folders, and "**/" also stands for no folder at all. Matching is on
// bytes and case-sensitive, as on Linux file systems.
//
// Compiled once into a short token list and run as a small state set over the text, so a pattern
// full of stars costs at most tokens × length steps, never a backtracking blow-up.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::ignore_rules {

class Glob {
public:
    // Where a "**" counts as bounded at its start: at the pattern's first byte, after a "/", and
    // also right after the literal head of a path pattern (git compares that head on its own and
    // then matches the rest as a pattern of its own).
    enum class Head : std::uint8_t { Whole, LiteralHeadSplit };

    Glob() = default;
    static Glob compile(std::string_view pattern, Head head = Head::Whole);

    bool matches(std::string_view text) const;
    // A malformed bracket (unclosed, or an unknown "[:class:]") makes git's matcher give up on
    // every text; such a pattern matches nothing.
    bool never_matches() const { return never_; }

private:
    enum class Op : std::uint8_t {
        Byte,       // one given byte
        AnyByte,    // "?": one byte other than "/"
        Class,      // "[...]": one byte of the set, never "/"
        Star,       // "*": any run without "/"
        AnyPath,    // "**" at an end: any run at all
        AnyFolders  // "**/": nothing, or any run ending in "/"
    };
    struct Token {
        Op op = Op::Byte;
        unsigned char byte = 0;
        std::uint16_t set = 0;  // index into sets_ for Class
    };
    // Cheap shapes most ignore lines have, matched without the state set.
    enum class Shape : std::uint8_t { General, Literal, StarSuffix };

    std::vector<Token> tokens_;
    std::vector<std::bitset<256>> sets_;
    std::string literal_;  // the text of a Literal or StarSuffix shape
    Shape shape_ = Shape::General;
    bool never_ = false;
};

}  // namespace zephrin::ignore_rules

/*
 * Scores how well a query matches a text and finds the byte ranges it matched. The query is folded
 * into a needle once; scoring then ranks a text by it, and the position lookup repeats the match
 * to learn where it landed. Both cut the text into units, then run either a table-based search
 * that allows gaps or a scan for one contiguous occurrence. Units, bonuses and tables live in
 * per-thread memory that the next call overwrites, so a text must be prepared before each match
 * and results copied out.
 */
#include "file_search/fuzzy.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/lowercase.h"

namespace zephrin::file_search {
namespace {

// Score units: a matched character is worth 16; a gap costs 3 to open and 1 per further
// character; a match on a word boundary earns 8, right after "/" 9, inside camelCase or at a
// letter-digit change 7; a run of consecutive matches keeps at least 4 per character and the
// bonus of its first character; the first needle character's bonus counts twice.
constexpr int kMatch = 16;
constexpr int kGapStart = 3;
constexpr int kGapExtension = 1;
constexpr int kBoundary = 8;
constexpr int kBoundaryWhite = kBoundary;
constexpr int kBoundaryDelimiter = 9;
// Comes to 7, one below a boundary, so a match after a real separator beats one at a case change.
constexpr int kCamel = kBoundary - kGapExtension;
constexpr int kNonWord = kBoundary;
// Comes to 4, the price of a two-character gap.
constexpr int kConsecutive = kGapStart + kGapExtension;
constexpr int kFirstCharMultiplier = 2;
// Marks a cell no match can reach. A quarter of the lowest int leaves room to subtract penalties
// without overflow, and real scores stay far above it.
constexpr int kNone = std::numeric_limits<int>::min() / 4;

enum class CharClass { White, NonWord, Delimiter, Lower, Upper, Letter, Number };

CharClass class_of(char32_t c) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z')
            return CharClass::Lower;
        if (c >= 'A' && c <= 'Z')
            return CharClass::Upper;
        if (c >= '0' && c <= '9')
            return CharClass::Number;
        if (c == '/')
            return CharClass::Delimiter;
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            return CharClass::White;
        return CharClass::NonWord;
    }
    if (u_isUWhiteSpace(static_cast<UChar32>(c)))
        return CharClass::White;
    if (u_islower(static_cast<UChar32>(c)))
        return CharClass::Lower;
    if (u_isupper(static_cast<UChar32>(c)))
        return CharClass::Upper;
    if (u_isdigit(static_cast<UChar32>(c)))
        return CharClass::Number;
    if (u_isalpha(static_cast<UChar32>(c)))
        return CharClass::Letter;
    return CharClass::NonWord;
}

bool is_word(CharClass c) {
    return c == CharClass::Lower || c == CharClass::Upper || c == CharClass::Letter ||
           c == CharClass::Number;
}

// The word cases come first so that a digit after "/" earns 9 and not the 7 of a change to a
// digit. The change bonus works one way: in "v2" the 2 earns 7, but in "2b" the b earns 0.
// Likewise the B of "fooBar" earns 7 and the S of "HTTPServer" nothing. Separators and spaces earn
// 8 themselves, so typing one in a query pays.
int bonus_for(CharClass prev, CharClass cur) {
    if (is_word(cur)) {
        if (prev == CharClass::White)
            return kBoundaryWhite;
        if (prev == CharClass::Delimiter)
            return kBoundaryDelimiter;
        if (prev == CharClass::NonWord)
            return kBoundary;
    }
    if ((prev == CharClass::Lower && cur == CharClass::Upper) ||
        (prev != CharClass::Number && cur == CharClass::Number)) {
        return kCamel;
    }
    if (cur == CharClass::NonWord || cur == CharClass::Delimiter)
        return kNonWord;
    if (cur == CharClass::White)
        return kBoundaryWhite;
    return 0;
}

// Maps one code point to exactly one, so folding never changes the number of units and their byte
// starts stay valid.
char32_t fold(char32_t c) {
    if (c < 0x80)
        return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Moves `i` past the code point it reads, so `i` must be below the size on entry. Ill-formed bytes
// become U+FFFD, which keeps them as units that can be matched.
char32_t decode_at(std::string_view s, std::size_t& i) {
    UChar32 c = 0;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Per-thread working memory: the text's units, their byte starts and the score tables.
struct Scratch {
    std::u32string units;
    std::vector<std::size_t> starts;  // byte offset of each unit, plus the end
    std::vector<int> bonus;
    std::vector<int> m;      // best score with needle i matched at text j
    std::vector<int> chunk;  // bonus of the first character of the run ending at (i, j)
    std::vector<unsigned char> from_run;  // (i, j) was reached from (i-1, j-1)
    std::vector<int> gap_from;            // otherwise: the text index of needle i-1
    std::unique_ptr<icu::BreakIterator> graphemes;
};

// One instance per thread lets calls reuse its buffers without locking. A caller's reference sees
// new contents as soon as anything on that thread prepares another text.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Whether the match positions are wanted, or only the score.
enum class Trace : bool { No, Yes };

// The text as the matcher sees it: bytes for ASCII, else the first code point of each grapheme
// cluster.
void prepare(Scratch& s, std::string_view text) {
    s.units.clear();
    s.starts.clear();
    if (is_ascii(text)) {
        s.units.resize(text.size());
        s.starts.resize(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            s.units[i] = static_cast<unsigned char>(text[i]);
            s.starts[i] = i;
        }
        s.starts[text.size()] = text.size();
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!s.graphemes)
        s.graphemes.reset(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.graphemes->setText(u);
    // Walk UTF-8 and UTF-16 together so cluster starts map back to bytes.
    std::size_t byte = 0;
    // Boundaries are counted in UTF-16 units, so a code point above U+FFFF, a surrogate pair
    // there, must advance this by 2 or the byte offsets would drift.
    int32_t u16 = 0;
    int32_t boundary = s.graphemes->first();
    while (boundary != icu::BreakIterator::DONE && boundary < u.length()) {
        while (u16 < boundary) {
            char32_t c = decode_at(text, byte);
            u16 += c > 0xFFFF ? 2 : 1;
        }
        std::size_t start = byte;
        // A separate cursor reads the cluster's first code point, leaving `byte` at the cluster
        // start for the walk to the next boundary. An "e" followed by a combining acute accent
        // gives the single unit "e" with starts 0 and 3, so a highlight covers the accent too.
        std::size_t probe = byte;
        s.units.push_back(decode_at(text, probe));
        s.starts.push_back(start);
        boundary = s.graphemes->next();
    }
    s.starts.push_back(text.size());
}

// Runs the match; the best end column of the last needle unit, or -1. Only with `trace` does it
// keep what `fuzzy_match_positions` walks back through.
int run_fuzzy(Scratch& s, const std::u32string& needle, bool ignore_case, int& best_score,
              Trace trace) {
    // The needle must not be empty: the last row is found at m - 1, which would wrap around. Both
    // public callers return before that.
    const std::size_t n = s.units.size();
    const std::size_t m = needle.size();
    best_score = 0;
    if (m > n)
        return -1;
    // Quick refusal: the needle must be a subsequence.
    {
        std::size_t k = 0;
        for (std::size_t j = 0; j < n && k < m; ++j) {
            char32_t c = ignore_case ? fold(s.units[j]) : s.units[j];
            if (c == needle[k])
                ++k;
        }
        if (k < m)
            return -1;
    }
    s.bonus.resize(n);
    // The start of the text counts as following "/", so a leading word character earns 9. Classes
    // come from the unfolded units; folding first would hide the camelCase changes.
    CharClass prev = CharClass::Delimiter;
    for (std::size_t j = 0; j < n; ++j) {
        CharClass cur = class_of(s.units[j]);
        s.bonus[j] = bonus_for(prev, cur);
        prev = cur;
    }
    // Tables are laid out by row, needle unit i and text unit j at i * n + j, and cleared on each
    // call because the buffers still hold the previous text's values.
    s.m.assign(m * n, kNone);
    s.chunk.assign(m * n, 0);
    const bool tracing = trace == Trace::Yes;
    if (tracing) {
        s.from_run.assign(m * n, 0);
        s.gap_from.assign(m * n, -1);
    }
    for (std::size_t i = 0; i < m; ++i) {
        // Best M[i-1][k] - gap penalty for the gap ending just before j, and where it came from.
        int open = kNone;
        int open_from = -1;
        for (std::size_t j = 0; j < n; ++j) {
            // The nearest predecessor across a gap is at j - 2, since j - 1 would be a run. This
            // must happen before the character test below, as the gap grows by one at each column
            // whether or not the column matches.
            if (i > 0 && j >= 2) {
                int candidate = s.m[(i - 1) * n + (j - 2)];
                // Keeps the better of a gap opened here and the older one made longer, so each row
                // needs one pass instead of a search over all predecessors. For "fb" in "foo_bar",
                // f scores 16 + 2 * 9 = 34; the gap opens at 31 and falls to 29 by the b, which
                // gives 29 + 16 + 8 = 53.
                if (candidate != kNone && candidate - kGapStart >= open - kGapExtension) {
                    open = candidate - kGapStart;
                    open_from = static_cast<int>(j - 2);
                } else if (open != kNone) {
                    open -= kGapExtension;
                }
            }
            char32_t c = ignore_case ? fold(s.units[j]) : s.units[j];
            if (c != needle[i])
                continue;
            const std::size_t at = i * n + j;
            if (i == 0) {
                s.m[at] = kMatch + s.bonus[j] * kFirstCharMultiplier;
                s.chunk[at] = s.bonus[j];
                continue;
            }
            int best = kNone;
            if (j >= 1 && s.m[(i - 1) * n + j - 1] != kNone) {
                int first = s.chunk[(i - 1) * n + j - 1];
                // A stronger bonus met inside a run is carried on from there. With case ignored,
                // "ooba" in "fooBar" scores 16, 36, 59 and 82: the B earns 7, and the a after it
                // inherits that 7 instead of the minimum 4.
                int b = std::max({s.bonus[j], first, kConsecutive});
                best = s.m[(i - 1) * n + j - 1] + kMatch + b;
                if (tracing)
                    s.from_run[at] = 1;
                s.chunk[at] = std::max(first, s.bonus[j]);
            }
            // A tie stays with the run. When the gap wins, the run mark has to be cleared, or the
            // walk back would step to the wrong column.
            if (open != kNone && open + kMatch + s.bonus[j] > best) {
                best = open + kMatch + s.bonus[j];
                if (tracing) {
                    s.from_run[at] = 0;
                    s.gap_from[at] = open_from;
                }
                s.chunk[at] = s.bonus[j];
            }
            s.m[at] = best;
        }
    }
    int best_j = -1;
    int best = kNone;
    for (std::size_t j = 0; j < n; ++j) {
        int v = s.m[(m - 1) * n + j];
        // The strict comparison keeps the earliest end among equal scores.
        if (v != kNone && v > best) {
            best = v;
            best_j = static_cast<int>(j);
        }
    }
    // The clamp makes the later narrowing to 16 bits lossless.
    if (best_j >= 0)
        best_score = std::clamp(best, 0, 0xFFFF);
    return best_j;
}

// The best contiguous occurrence; its start, or -1.
int run_substring(Scratch& s, const std::u32string& needle, bool ignore_case, int& best_score) {
    const std::size_t n = s.units.size();
    const std::size_t m = needle.size();
    best_score = 0;
    if (m > n)
        return -1;
    CharClass prev = CharClass::Delimiter;
    s.bonus.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        CharClass cur = class_of(s.units[j]);
        s.bonus[j] = bonus_for(prev, cur);
        prev = cur;
    }
    int best = -1;
    int best_start = -1;
    for (std::size_t start = 0; start + m <= n; ++start) {
        bool ok = true;
        for (std::size_t k = 0; k < m && ok; ++k) {
            char32_t c = ignore_case ? fold(s.units[start + k]) : s.units[start + k];
            ok = c == needle[k];
        }
        if (!ok)
            continue;
        // The start's bonus holds for the whole occurrence and is not raised on the way, unlike in
        // `run_fuzzy`: "ooba" in "fooBar" scores 79 here, not 82. Among equal scores the first
        // occurrence wins.
        int first = s.bonus[start];
        int score = kMatch + first * kFirstCharMultiplier;
        for (std::size_t k = 1; k < m; ++k)
            score += kMatch + std::max({s.bonus[start + k], first, kConsecutive});
        if (score > best) {
            best = score;
            best_start = static_cast<int>(start);
        }
    }
    if (best_start >= 0)
        best_score = std::clamp(best, 0, 0xFFFF);
    return best_start;
}

}  // namespace

// The needle goes through the same preparation as the texts, so both sides are cut into the same
// kind of units. It is folded here once, which leaves only the text to fold during a match that
// ignores case.
FuzzyAtom query_atom(std::string_view text, FuzzyAtom::Kind kind) {
    FuzzyAtom atom;
    atom.kind = kind;
    Scratch& s = scratch();
    prepare(s, text);
    for (char32_t c : s.units)
        atom.needle.push_back(fold(c));
    return atom;
}

FuzzyScore fuzzy_atom_score(const FuzzyAtom& atom, std::string_view text) {
    // An empty needle matches every text with score 0, and gives no ranges in
    // `fuzzy_match_positions`.
    if (atom.needle.empty())
        return {true, 0};
    Scratch& s = scratch();
    prepare(s, text);
    int score = 0;
    int end = atom.kind == FuzzyAtom::Kind::Fuzzy
                  ? run_fuzzy(s, atom.needle, atom.ignore_case, score, Trace::No)
                  : run_substring(s, atom.needle, atom.ignore_case, score);
    if (end < 0)
        return {false, 0};
    return {true, static_cast<std::uint16_t>(score)};
}

std::vector<std::pair<std::size_t, std::size_t>> fuzzy_match_positions(const FuzzyAtom& atom,
                                                                       std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (atom.needle.empty())
        return ranges;
    Scratch& s = scratch();
    prepare(s, text);
    int score = 0;
    std::vector<std::size_t> units;
    const std::size_t n = s.units.size();
    const std::size_t m = atom.needle.size();
    if (atom.kind == FuzzyAtom::Kind::Substring) {
        int start = run_substring(s, atom.needle, atom.ignore_case, score);
        if (start < 0)
            return ranges;
        for (std::size_t k = 0; k < m; ++k)
            units.push_back(static_cast<std::size_t>(start) + k);
    } else {
        int j = run_fuzzy(s, atom.needle, atom.ignore_case, score, Trace::Yes);
        if (j < 0)
            return ranges;
        units.resize(m);
        // Walks from the last needle unit back to the first. Each reachable cell was entered from
        // the column just before or from the one saved for its gap, and filling from the end
        // leaves `units` in ascending order.
        for (std::size_t i = m; i-- > 0;) {
            units[i] = static_cast<std::size_t>(j);
            if (i == 0)
                break;
            std::size_t at = i * n + static_cast<std::size_t>(j);
            j = s.from_run[at] ? j - 1 : s.gap_from[at];
        }
    }
    // Unit indices become byte ranges, and touching ones are joined: in "foo_bar", "fo" gives the
    // one range 0 to 2, while "fb" gives 0 to 1 and 4 to 5. The extra entry at the end of `starts`
    // makes u + 1 valid for the last unit.
    for (std::size_t u : units) {
        std::size_t start = s.starts[u];
        std::size_t end = s.starts[u + 1];
        if (!ranges.empty() && ranges.back().second == start) {
            ranges.back().second = end;
        } else {
            ranges.emplace_back(start, end);
        }
    }
    return ranges;
}

}  // namespace zephrin::file_search

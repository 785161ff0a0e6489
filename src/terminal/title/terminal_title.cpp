/*
 * Turns a terminal title, and for Pi the screen rows as well, into a session name and an activity
 * state. Name extraction cleans the title, cuts it into pieces and returns the first piece that is
 * not a product name, folder or status word; it keeps nothing between calls. Activity detection
 * does depend on history: the caller's AgentTracker carries the Codex baseline, the last spinner
 * text and the last screen scan from one call to the next. Titles and scans must therefore reach
 * the same tracker in the order they happened.
 */
#include "terminal/title/terminal_title.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace zephrin::terminal_title {

namespace {

using namespace std::chrono_literals;

// Counted in decoded characters, and dropped marks count too, so a title padded with invisible
// characters still costs at most 256 steps.
constexpr size_t kTitleScan = 256;
constexpr size_t kSessionTitleLength = 120;
constexpr char32_t kBoxLine = U'\u2500';

constexpr std::array<char32_t, 10> kSpinnerFrames = {U'\u280B', U'\u2819', U'\u2839', U'\u2838',
                                                     U'\u283C', U'\u2834', U'\u2826', U'\u2827',
                                                     U'\u2807', U'\u280F'};

bool is_spinner_frame(char32_t c) {
    return std::find(kSpinnerFrames.begin(), kSpinnerFrames.end(), c) != kSpinnerFrames.end();
}

bool is_title_spinner(AgentHarness agent, char32_t c) {
    if (is_spinner_frame(c))
        return true;
    // The two half circles count as a spinner for Claude alone; in another agent's title they
    // leave the state unaffected by a spinner.
    return agent == AgentHarness::Claude && (c == U'\u25D0' || c == U'\u25D1');
}

bool is_dropped_mark(char32_t c) {
    // Control characters include tab and newline, which are removed rather than turned into a
    // space: "a\tb" becomes "ab". The other ranges are zero-width characters, direction controls
    // and the byte order mark, which would make equal-looking titles compare unequal.
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Status decorations agents put around a session title.
bool is_decoration(char32_t c) {
    // Takes the whole braille block, wider than the ten spinner frames, because here a mark is
    // only trimmed off and never read as a sign of work.
    if (utf8::is_space(c) || (c >= 0x2800 && c <= 0x28FF))
        return true;
    switch (c) {
        case U'\u2713':
        case U'\u2714':
        case U'\u2722':
        case U'\u2733':
        case U'\u2736':
        case U'\u273B':
        case U'\u273D':
        case U'\u25CF':
        case U'\u25D0':
        case U'\u25D1':
            return true;
        default:
            return false;
    }
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s)
        utf8::append(out, c);
    return out;
}

// The result is a view into the argument, so the underlying string must outlive it.
template <typename Pred>
std::u32string_view trim_if(std::u32string_view s, Pred drop) {
    while (!s.empty() && drop(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && drop(s.back()))
        s.remove_suffix(1);
    return s;
}

std::u32string_view trim_space(std::u32string_view s) {
    return trim_if(s, [](char32_t c) { return utf8::is_space(c); });
}

std::u32string_view trim_leading_space(std::u32string_view s) {
    while (!s.empty() && utf8::is_space(s.front()))
        s.remove_prefix(1);
    return s;
}

// Cuts by code point before encoding, so the limit never splits a UTF-8 sequence; the result may
// hold more than `n` bytes.
std::string first_chars(std::u32string_view s, size_t n) {
    return encode(s.substr(0, std::min(n, s.size())));
}

// Splits at every occurrence of `separator`.
std::vector<std::u32string> split(std::u32string_view s, std::u32string_view separator) {
    // The parts are owned copies, which lets a caller pass a temporary string. `separator` must
    // not be empty, since an empty one would match at 0 forever. Text without a separator, even
    // empty text, gives one part.
    std::vector<std::u32string> parts;
    for (;;) {
        size_t at = s.find(separator);
        if (at == std::u32string_view::npos) {
            parts.emplace_back(s);
            return parts;
        }
        parts.emplace_back(s.substr(0, at));
        s.remove_prefix(at + separator.size());
    }
}

// The last ordinary component of a folder, or none (the root, an empty path).
std::optional<std::string> last_component(const std::filesystem::path& directory) {
    std::filesystem::path p = directory.lexically_normal();
    // A trailing slash leaves an empty file name: "/home/u/repo/" has to step up to "/home/u/repo"
    // before "repo" can be read.
    if (!p.has_filename())
        p = p.parent_path();
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

}  // namespace

std::string sanitize_title(std::string_view text) {
    std::u32string kept;
    size_t i = 0;
    for (size_t n = 0; n < kTitleScan && i < text.size(); ++n) {
        char32_t c = utf8::decode(text, i);
        if (!is_dropped_mark(c))
            kept.push_back(c);
    }
    std::string out;
    std::u32string_view rest = kept;
    // Copies word by word with one space between, so leading, trailing and repeated spaces vanish.
    // Separators such as " | " and " - " can then be matched literally by the callers.
    for (;;) {
        while (!rest.empty() && utf8::is_space(rest.front()))
            rest.remove_prefix(1);
        if (rest.empty())
            return out;
        size_t end = 0;
        while (end < rest.size() && !utf8::is_space(rest[end]))
            ++end;
        if (!out.empty())
            out += ' ';
        out += encode(rest.substr(0, end));
        rest.remove_prefix(end);
    }
}

std::optional<std::string> agent_session_title(const std::vector<std::string>& pieces,
                                               std::string_view directory_name,
                                               std::string_view directory_text) {
    static const std::array<std::u32string_view, 3> kNames = {U"OpenAI Codex", U"Codex",
                                                              U"Claude Code"};
    static const std::array<std::u32string_view, 9> kStatusWords = {U"Idle",
                                                                    U"Ready",
                                                                    U"Working",
                                                                    U"Waiting",
                                                                    U"Starting",
                                                                    U"Thinking",
                                                                    U"Action Required",
                                                                    U"[ ! ] Action Required",
                                                                    U"[ . ] Action Required"};
    // Compared as code points, the same form as the pieces, which are decoded below.
    const std::u32string dir_name = utf8::decode_all(directory_name);
    const std::u32string dir_text = utf8::decode_all(directory_text);
    for (const auto& raw : pieces) {
        std::u32string decoded = utf8::decode_all(raw);
        std::u32string piece(trim_if(decoded, is_decoration));
        bool skipped = false;
        for (auto name : kNames) {
            if (piece == name) {
                skipped = true;
                break;
            }
            // The size test comes first because substr throws when the name is longer than the
            // piece.
            auto starts = [&](std::u32string_view tail) {
                return piece.size() >= name.size() + tail.size() && piece.starts_with(name) &&
                       std::u32string_view(piece).substr(name.size()).starts_with(tail);
            };
            // A name followed by a version, such as "Codex v1.2", is a banner and not a session,
            // so the whole piece is dropped.
            if (starts(U" v")) {
                skipped = true;
                break;
            }
            // The shortened piece goes on through the remaining checks and names: "Codex: Claude
            // Code" becomes "Claude Code" and is then skipped as a bare name. The right-hand side
            // builds a new string before the assignment, so the view into the old `piece` stays
            // valid long enough.
            if (starts(U": "))
                piece =
                    std::u32string(trim_space(std::u32string_view(piece).substr(name.size() + 2)));
            if (starts(U" - "))
                piece =
                    std::u32string(trim_space(std::u32string_view(piece).substr(name.size() + 3)));
        }
        if (skipped || piece.empty())
            continue;
        if (piece == dir_name || piece == dir_text)
            continue;
        // Paths show where the agent runs, not what it is doing.
        if (piece.starts_with(U"/") || piece == U"~" || piece.starts_with(U"~/"))
            continue;
        if (std::find(kStatusWords.begin(), kStatusWords.end(), piece) != kStatusWords.end())
            continue;
        return first_chars(piece, kSessionTitleLength);
    }
    return std::nullopt;
}

std::optional<std::string> session_title_of(AgentHarness agent, std::string_view title,
                                            const std::filesystem::path& directory) {
    const std::string cleaned = sanitize_title(title);
    if (agent == AgentHarness::Pi) {
        // Both prefixes are five bytes long, as the Greek letter takes two in UTF-8; the substr(5)
        // below relies on that. A prefix of another length would need its own offset.
        constexpr std::string_view kPrefixes[] = {"\u03C0 - ", "pi - "};
        if (cleaned.size() <= 4 ||
            std::none_of(std::begin(kPrefixes), std::end(kPrefixes),
                         [&](std::string_view p) { return cleaned.starts_with(p); }))
            return std::nullopt;
        auto name = last_component(directory);
        if (!name)
            return std::nullopt;
        // The folder name is cleaned like the title, otherwise a name with a double space could
        // never match. In /home/u/repo, "pi - fix tests - repo" leaves "fix tests", while "pi -
        // repo" has no such suffix after the prefix and gives none.
        const std::string suffix = " - " + sanitize_title(*name);
        std::string_view rest = std::string_view(cleaned).substr(5);
        if (!rest.ends_with(suffix))
            return std::nullopt;
        std::u32string middle = utf8::decode_all(rest.substr(0, rest.size() - suffix.size()));
        auto candidate = trim_space(middle);
        if (candidate.empty())
            return std::nullopt;
        return first_chars(candidate, kSessionTitleLength);
    }
    const std::string directory_text = directory.string();
    // The root has no last component, so its full text stands in for the name.
    const std::string directory_name = last_component(directory).value_or(directory_text);
    std::vector<std::string> pieces;
    for (const auto& part : split(utf8::decode_all(cleaned), U" | "))
        for (const auto& piece : split(part, U" \u00B7 "))
            pieces.push_back(encode(piece));
    return agent_session_title(pieces, directory_name, directory_text);
}

AgentActivity title_activity(AgentTracker& tracker, AgentHarness agent, std::string_view title) {
    std::u32string all;
    size_t i = 0;
    for (size_t n = 0; n < kTitleScan && i < title.size(); ++n)
        all.push_back(utf8::decode(title, i));
    std::u32string_view t = trim_space(all);
    if (t.starts_with(U"\u25CF "))
        t.remove_prefix(2);

    const bool spinner = !t.empty() && is_title_spinner(agent, t.front());
    std::u32string_view r = spinner ? t.substr(1) : std::u32string_view();
    // Remembers the text beside the spinner without its separators: "| Fix tests" is kept as "Fix
    // tests", to be compared later with a title that has no spinner.
    if (spinner) {
        std::u32string_view text = trim_leading_space(r);
        while (text.starts_with(U"| "))
            text.remove_prefix(2);
        while (text.starts_with(U"\u00B7 "))
            text.remove_prefix(2);
        tracker.activity_text = encode(text);
    }

    if (agent == AgentHarness::Codex) {
        // The first spinner text is taken as the baseline, and spinning counts as work only once
        // the title has moved away from it. "⠋ repo" then "⠙ repo" stay Idle; a following "⠹ Fix"
        // differs and gives Working, as does "⠋ repo" after a plain "repo". Once set,
        // `left_baseline` is not cleared here. This runs before the checks below, so a request for
        // input also counts as leaving the baseline.
        if (!tracker.left_baseline) {
            if (spinner && !tracker.baseline)
                tracker.baseline = encode(r);
            else if (spinner)
                tracker.left_baseline = encode(r) != *tracker.baseline;
            else
                tracker.left_baseline = tracker.baseline.has_value();
        }
        for (std::u32string_view action : {U"[ ! ] Action Required", U"[ . ] Action Required"}) {
            if (t == action)
                return AgentActivity::NeedsInput;
            // A longer title counts only when a separator follows, so "Action Required" merely
            // starting a longer phrase does not match.
            if (t.starts_with(action)) {
                auto after = t.substr(action.size());
                if (after.starts_with(U" | ") || after.starts_with(U" \u00B7 "))
                    return AgentActivity::NeedsInput;
            }
        }
        if (spinner)
            return tracker.left_baseline ? AgentActivity::Working : AgentActivity::Idle;
        // Without a spinner, a title that repeats the last spinner text means that task has ended;
        // any other title is Idle.
        return !t.empty() && encode(t) == tracker.activity_text ? AgentActivity::Finished
                                                                : AgentActivity::Idle;
    }
    if (spinner)
        return AgentActivity::Working;
    return !t.empty() && (t.front() == U'\u2731' || t.front() == U'\u2733')
               ? AgentActivity::Finished
               : AgentActivity::Idle;
}

std::optional<char32_t> pi_status_glyph(const terminal_core::Line& line) {
    constexpr size_t kGlyphCells = 8;
    constexpr size_t kTextCells = 128;
    auto first_char = [](const terminal_core::Cell& cell) {
        return cell.chars.empty() ? U' ' : cell.chars.front();
    };
    std::optional<size_t> glyph_cell;
    // Only rule characters and blanks may stand before the spinner, and it must lie in the first
    // eight cells; ordinary text containing a braille character is rejected at its first letter.
    for (size_t i = 0; i < std::min(kGlyphCells, line.size()); ++i) {
        char32_t c = first_char(line[i]);
        if (is_spinner_frame(c)) {
            glyph_cell = i;
            break;
        }
        if (c != kBoxLine && c != U' ')
            return std::nullopt;
    }
    if (!glyph_cell)
        return std::nullopt;

    std::u32string chars;
    for (size_t i = *glyph_cell + 1; i < std::min(kTextCells, line.size()); ++i) {
        const auto& cell = line[i];
        // Zero-width cells hold no text of their own; adding a blank for them would break up the
        // words compared below.
        if (cell.width == 0)
            continue;
        if (cell.chars.empty())
            chars.push_back(U' ');
        else
            chars += cell.chars;
    }
    std::u32string_view text = trim_space(chars);
    while (!text.empty() && text.back() == kBoxLine)
        text.remove_suffix(1);
    text = trim_space(text);

    // A line like "── ⠋ ────" has no text left after trimming, and the rule at its start is then
    // enough. Without that rule a known status word is required.
    const bool ruled = *glyph_cell > 0 && first_char(line[0]) == kBoxLine;
    if (ruled && text.empty())
        return first_char(line[*glyph_cell]);
    static const std::array<std::u32string_view, 6> kWords = {
        U"Working",
        U"Retrying",
        U"Compacting context",
        U"Auto-compacting",
        U"Context overflow detected, Auto-compacting",
        U"Summarizing branch"};
    for (auto word : kWords) {
        if (!text.starts_with(word))
            continue;
        // The word must end there: "Working..." and "Working on it" match, "Workings" does not.
        auto after = text.substr(word.size());
        if (after.empty() || after.front() == U' ' || after.front() == U'.')
            return first_char(line[*glyph_cell]);
    }
    return std::nullopt;
}

AgentActivity pi_screen_activity(AgentTracker& tracker, const terminal_core::Term& term,
                                 Clock::time_point now) {
    // Limits scans to one per 100 ms. A `now` earlier than the last scan also returns the stored
    // result, so the tracker's times never run backwards.
    if (tracker.screen_scan_time &&
        (now < *tracker.screen_scan_time || now - *tracker.screen_scan_time < 100ms))
        return tracker.screen_activity;
    tracker.screen_scan_time = now;
    std::optional<char32_t> glyph;
    const int lines = term.lines();
    // Searches upwards from the bottom, at most 64 rows, and the lowest matching row wins.
    for (int row = lines - 1; row >= 0 && row >= lines - 64; --row) {
        glyph = pi_status_glyph(term.screen_line(row));
        if (glyph)
            break;
    }
    AgentActivity result = AgentActivity::Idle;
    if (glyph) {
        // One sighting proves nothing, since a spinner may be left standing on screen; only a
        // changed frame counts. A first "⠋" at 0 ms is Idle, "⠙" at 120 ms gives Working, and with
        // no further change the state returns to Idle at 1620 ms.
        if (tracker.last_glyph && *tracker.last_glyph != *glyph)
            tracker.glyph_change_time = now;
        tracker.last_glyph = glyph;
        if (tracker.glyph_change_time && now - *tracker.glyph_change_time < 1500ms)
            result = AgentActivity::Working;
    } else {
        // Forgetting both values makes a spinner that reappears show two different frames again
        // before it counts as work.
        tracker.glyph_change_time.reset();
        tracker.last_glyph.reset();
    }
    tracker.screen_activity = result;
    return result;
}

}  // namespace zephrin::terminal_title

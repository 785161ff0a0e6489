/*
 * Scans program output alongside the screen parser, keeping mode flags, colour overrides, the
 * keyboard-flag stack and a few pen attributes (dim, hidden, dotted and dashed underline). feed
 * runs a state machine that survives between calls, so a sequence may be split anywhere; finished
 * CSI and OSC sequences go to csi_dispatch and osc_dispatch, which update that state or raise
 * queries and replies through sink_. The pen attributes reach the parser as a font number: after a
 * graphic rendition, sync_font injects a font selection if the pen's number differs from
 * parser_font_, the record of what the parser holds.
 */
#include "terminal/core/term_modes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace zephrin::terminal_core {

namespace {

constexpr std::string_view kSt = "\x1b\\";

// Splits at ';' and ':' alike and keeps empty fields as -1, so positions hold and callers can tell
// "left out" from 0: "5;" gives {5, -1}. Empty text gives {-1}, not an empty list. A number too
// large for int also stays -1, because from_chars leaves the value untouched on overflow.
std::vector<int> numbers(std::string_view text) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(";:", start);
        if (end == std::string_view::npos)
            end = text.size();
        int value = -1;
        auto part = text.substr(start, end - start);
        if (!part.empty())
            std::from_chars(part.data(), part.data() + part.size(), value);
        out.push_back(value);
        start = end + 1;
    }
    return out;
}

// The ptr check demands that every character was consumed, so "f0x" fails instead of passing as
// 0xf0.
int hex_value(std::string_view digits) {
    int v = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return -1;
    return v;
}

// Scales a 1-4 digit hexadecimal component to 8 bits.
int component(std::string_view digits) {
    if (digits.empty() || digits.size() > 4)
        return -1;
    int v = hex_value(digits);
    if (v < 0)
        return -1;
    // The largest value that many digits can hold: 15, 255, 4095 or 65535. Adding max / 2 rounds
    // to nearest, so "8" becomes (8 * 255 + 7) / 15 = 136 (0x88) and "ffff" becomes 255. The
    // four-digit limit above keeps the product within int.
    int max = (1 << (4 * digits.size())) - 1;
    return (v * 255 + max / 2) / max;
}

}  // namespace

// Accepts "rgb:R/G/B" with 1 to 4 hex digits for each component, and "#RGB" or "#RRGGBB". Anything
// else gives nullopt, which the callers treat as "leave the colour as it is". A third slash ends
// up in the blue part and fails there as a non-digit.
std::optional<Rgb> parse_color_spec(std::string_view spec) {
    if (spec.rfind("rgb:", 0) == 0) {
        spec.remove_prefix(4);
        size_t a = spec.find('/');
        size_t b = a == std::string_view::npos ? a : spec.find('/', a + 1);
        if (b == std::string_view::npos)
            return std::nullopt;
        int r = component(spec.substr(0, a)), g = component(spec.substr(a + 1, b - a - 1)),
            bl = component(spec.substr(b + 1));
        if (r < 0 || g < 0 || bl < 0)
            return std::nullopt;
        return Rgb{uint8_t(r), uint8_t(g), uint8_t(bl)};
    }
    if (!spec.empty() && spec[0] == '#' && (spec.size() == 7 || spec.size() == 4)) {
        // Digits per component: 1 for "#f80", which gives ff, 88, 00, and 2 for "#ff8800".
        size_t w = (spec.size() - 1) / 3;
        int r = component(spec.substr(1, w)), g = component(spec.substr(1 + w, w)),
            bl = component(spec.substr(1 + 2 * w, w));
        if (r < 0 || g < 0 || bl < 0)
            return std::nullopt;
        return Rgb{uint8_t(r), uint8_t(g), uint8_t(bl)};
    }
    return std::nullopt;
}

// Packs the extras into one number from 0 to 6: 0 is none, 1 hidden, 2 to 4 dim with no, dotted or
// dashed underline, 5 and 6 dotted or dashed without dim. Hidden wins over the rest, so dim and
// underline are not recoverable from font 1. from_font must be changed together with this.
uint8_t PenExtras::font() const {
    if (hidden)
        return 1;
    uint8_t style = underline == ExtraUnderline::Dotted   ? 1
                    : underline == ExtraUnderline::Dashed ? 2
                                                          : 0;
    return dim ? static_cast<uint8_t>(2 + style) : style == 0 ? 0 : static_cast<uint8_t>(4 + style);
}

// The inverse of font(): dim with a dashed underline packs to 2 + 2 = 4, and case 4 gives both
// back. Numbers that font() does not produce come back as a plain pen.
PenExtras PenExtras::from_font(int font) {
    switch (font) {
        case 1:
            return {false, true, ExtraUnderline::None};
        case 2:
            return {true, false, ExtraUnderline::None};
        case 3:
            return {true, false, ExtraUnderline::Dotted};
        case 4:
            return {true, false, ExtraUnderline::Dashed};
        case 5:
            return {false, false, ExtraUnderline::Dotted};
        case 6:
            return {false, false, ExtraUnderline::Dashed};
        default:
            return {};
    }
}

// Special colours are stored from 256 up, so 256, 257 and 258 answer as OSC 10, 11 and 12; palette
// entries answer as OSC 4 with their index.
std::string ColorQuery::reply(Rgb c) const {
    char buf[64];
    // Components repeat their byte, as xterm answers (0xE5 -> e5e5).
    if (special)
        std::snprintf(buf, sizeof buf, "\x1b]%d;rgb:%02x%02x/%02x%02x/%02x%02x", index - 256 + 10,
                      c.r, c.r, c.g, c.g, c.b, c.b);
    else
        std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x", index, c.r, c.r,
                      c.g, c.g, c.b, c.b);
    return std::string(buf) + terminator;
}

// The first number of each answer is the request's less ten (14 gives 4, 16 gives 6), and any
// other kind is answered as 8. Height comes before width: 24 lines of 16-pixel cells report 384
// first.
std::string TextAreaQuery::reply(uint16_t lines, uint16_t columns, uint16_t cell_w,
                                 uint16_t cell_h) const {
    char buf[64];
    if (kind == 14)
        std::snprintf(buf, sizeof buf, "\x1b[4;%d;%dt", lines * cell_h, columns * cell_w);
    else if (kind == 16)
        std::snprintf(buf, sizeof buf, "\x1b[6;%d;%dt", cell_h, cell_w);
    else
        std::snprintf(buf, sizeof buf, "\x1b[8;%d;%dt", lines, columns);
    return buf;
}

// Returns how many bytes were consumed, which can be fewer than given: it stops right after a
// sequence that raised a query or reply, so the caller can place that event between the bytes
// before and after it. For "\x1b[14tAB" with a text area sink it returns 5, and the caller has to
// feed "AB" again.
size_t ModeScanner::feed(std::string_view bytes) {
    emitted_ = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (emitted_)
            return i;
        char ch = bytes[i];
        auto c = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::Ground: {
                // Text is most of the stream: jump to the next escape. In UTF-8 the bytes
                // 0x80-0x9F only continue characters, never start controls.
                const void* esc = std::memchr(bytes.data() + i, 0x1b, bytes.size() - i);
                if (!esc)
                    return bytes.size();
                i = static_cast<size_t>(static_cast<const char*>(esc) - bytes.data());
                state_ = State::Escape;
                break;
            }
            case State::Escape:
                // Csi and Osc both collect into params_, so leftovers of the previous sequence
                // would otherwise lead the next one.
                params_.clear();
                if (c == '[')
                    state_ = State::Csi;
                else if (c == ']')
                    state_ = State::Osc;
                else if (c == 'P' || c == '_' || c == '^' || c == 'X')
                    state_ = State::String;
                else if (c == 'c') {
                    reset();
                    state_ = State::Ground;
                } else if (c == '7') {
                    saved_pen_ = pen_;  // DECSC keeps the pen with the cursor
                    state_ = State::Ground;
                } else if (c == '8') {
                    // Only the record is updated, with nothing injected: sending a font here would
                    // be redundant, since the parser's own restore already brings it back.
                    pen_ = saved_pen_;
                    // The parser restores its own saved pen, which carried this font.
                    parser_font_ = pen_.font();
                    state_ = State::Ground;
                } else if (c == 0x1b)
                    state_ = State::Escape;
                else
                    state_ = State::Ground;
                break;
            case State::Csi:
                if (c >= 0x20 && c <= 0x3f) {
                    // Parameters and intermediates come in runs: taken together.
                    size_t end = i + 1;
                    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f)
                        ++end;
                    // Keeps at most 256 bytes, but the whole run is still skipped, so an overlong
                    // sequence ends at its real final byte and its tail is not taken for text.
                    params_.append(bytes.data() + i,
                                   std::min(end - i, 256 - std::min<size_t>(params_.size(), 256)));
                    i = end - 1;
                } else if (c >= 0x40 && c <= 0x7e) {
                    // Set before the dispatch because sink_.inject can run inside it. It counts
                    // from the start of the bytes given to this call and points just past the
                    // final byte.
                    dispatch_end_ = i + 1;
                    csi_dispatch(static_cast<char>(c));
                    state_ = State::Ground;
                } else if (c == 0x1b) {
                    state_ = State::Escape;
                } else if (c >= 0x20) {
                    // What gets here is 0x7f and above. Storing it makes the check in csi_dispatch
                    // reject the sequence. Control characters other than escape, 0x18 and 0x1a
                    // fall through all branches and leave the sequence open.
                    if (params_.size() < 256)
                        params_ += static_cast<char>(c);
                } else if (c == 0x18 || c == 0x1a) {
                    state_ = State::Ground;
                }
                break;
            case State::Osc:
                if (c == 0x07) {
                    osc_dispatch_with("\x07");
                    state_ = State::Ground;
                } else if (c == 0x1b) {
                    state_ = State::OscEscape;
                } else if (params_.size() < 4096) {
                    params_ += static_cast<char>(c);
                }
                break;
            case State::OscEscape:
                if (c == '\\') {
                    osc_dispatch_with(std::string(kSt));
                    state_ = State::Ground;
                } else {
                    // An escape inside the string ends it without dispatching and starts anew.
                    state_ = State::Escape;
                    // Runs this byte through the Escape case, so "\x1b[" inside an OSC opens a
                    // control sequence. A single byte there cannot raise a query, so the nested
                    // call clearing emitted_ loses nothing; the loop goes on in the state it
                    // leaves.
                    feed(std::string_view(&ch, 1));
                }
                break;
            case State::String:
                if (c == 0x1b)
                    state_ = State::StringEscape;
                else if (c == 0x07)
                    state_ = State::Ground;
                break;
            case State::StringEscape:
                state_ = c == '\\' ? State::Ground : State::String;
                break;
        }
    }
    return bytes.size();
}

// Stored before dispatching because osc_dispatch puts it into every ColorQuery, whose reply then
// ends the same way as the question, with BEL or with ESC and a backslash.
void ModeScanner::osc_dispatch_with(const std::string& terminator) {
    terminator_ = terminator;
    osc_dispatch();
}

void ModeScanner::csi_dispatch(char final) {
    std::string_view p = params_;
    char leader = 0;
    // The leader is taken off first because the same final byte means different things with it:
    // "\x1b[>4m" must not reach select_graphic_rendition as an underline.
    if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) {
        leader = p[0];
        p.remove_prefix(1);
    }
    // Intermediates (space, $, ! …) make it another sequence.
    if (!std::all_of(p.begin(), p.end(),
                     [](char b) { return (b >= '0' && b <= '9') || b == ';' || b == ':'; })) {
        if (leader == 0 && p == "!" && final == 'p')
            reset();  // DECSTR
        return;
    }
    if (leader == 0 && final == 'm') {
        select_graphic_rendition(p);
        return;
    }
    // With left and right margins on, CSI s sets margins instead, so it must not overwrite the
    // saved pen. A bare CSI u restores here and does not reach the keyboard protocol below, whose
    // forms have a leader.
    if (leader == 0 && p.empty() &&
        (final == 'u' || (final == 's' && !modes_.left_right_margins))) {
        // SCOSC and SCORC save and restore the pen with the cursor, as DECSC and DECRC do (the
        // screen parser is handed those in their place).
        if (final == 's') {
            saved_pen_ = pen_;
        } else {
            pen_ = saved_pen_;
            parser_font_ = pen_.font();
        }
        return;
    }
    auto args = numbers(p);
    if (final == 'h' || final == 'l') {
        bool on = final == 'h';
        // One sequence may name several modes, and they apply in order; fields left out arrive as
        // -1 and match nothing.
        for (int mode : args) {
            if (leader == '?') {
                set_private_mode(mode, on);
                if (mode == 1048 || mode == 1049) {
                    if (on) {
                        saved_pen_ = pen_;
                    } else {
                        pen_ = saved_pen_;
                        // The parser restores its own saved pen, which carried this font.
                        parser_font_ = pen_.font();
                    }
                }
            } else if (leader == 0 && mode == 20)
                modes_.line_feed_newline = on;
        }
        return;
    }
    if (final == 'u') {
        // The keyboard protocol: push (>), pop (<), set (=), query (?).
        int first = args.empty() ? -1 : args[0];
        if (leader == '>') {
            // The stack holds at most 16 entries; a further push drops the oldest. What is pushed
            // is the flags in force before the new ones: from 0, pushing 5 and then 1 leaves {0,
            // 5} with 1 active, and one pop brings 5 back.
            if (keyboard_stack_.size() >= 16)
                keyboard_stack_.erase(keyboard_stack_.begin());
            keyboard_stack_.push_back(modes_.keyboard_flags);
            modes_.keyboard_flags = static_cast<uint8_t>(std::max(first, 0) & 31);
        } else if (leader == '<') {
            int count = std::max(first, 1);
            for (int i = 0; i < count; ++i) {
                // Popping past the bottom turns all flags off and ends the loop, which also bounds
                // a huge count from the program.
                if (keyboard_stack_.empty()) {
                    modes_.keyboard_flags = 0;
                    break;
                }
                modes_.keyboard_flags = keyboard_stack_.back();
                keyboard_stack_.pop_back();
            }
        } else if (leader == '=') {
            int flags = std::max(first, 0) & 31;
            // The second argument picks the operation: 1 (the default) replaces, 2 adds and 3
            // removes flags. With 5 active, "\x1b[=1;3u" leaves 4. Other values change nothing.
            int how = args.size() > 1 && args[1] > 0 ? args[1] : 1;
            if (how == 1)
                modes_.keyboard_flags = static_cast<uint8_t>(flags);
            else if (how == 2)
                modes_.keyboard_flags |= static_cast<uint8_t>(flags);
            else if (how == 3)
                modes_.keyboard_flags &= static_cast<uint8_t>(~flags);
        } else if (leader == '?' && sink_.reply) {
            sink_.reply("\x1b[?" + std::to_string(modes_.keyboard_flags) + "u");
            // Makes feed stop after this sequence, so the reply keeps its place among the bytes
            // around it.
            emitted_ = true;
        }
        return;
    }
    if (final == 't' && leader == 0 && !args.empty() &&
        (args[0] == 14 || args[0] == 16 || args[0] == 18) && sink_.text_area_query) {
        sink_.text_area_query(TextAreaQuery{args[0]});
        emitted_ = true;
    }
}

// The command is the number before the first ';'. Commands not listed below change nothing here.
void ModeScanner::osc_dispatch() {
    std::string_view text = params_;
    size_t semi = text.find(';');
    std::string_view head = text.substr(0, semi);
    int command = -1;
    std::from_chars(head.data(), head.data() + head.size(), command);
    std::string_view rest =
        semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    if (command == 4) {
        // Pairs of index and colour spec; "?" asks.
        while (!rest.empty()) {
            size_t a = rest.find(';');
            if (a == std::string_view::npos)
                break;
            int index = -1;
            std::from_chars(rest.data(), rest.data() + a, index);
            rest.remove_prefix(a + 1);
            size_t b = rest.find(';');
            std::string_view spec = rest.substr(0, b);
            rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
            // Checked after the spec has been taken off, so a bad index skips its whole pair and
            // the following pairs stay aligned. An index with no spec after it ends the loop.
            if (index < 0 || index > 255)
                continue;
            if (spec == "?") {
                if (sink_.color_query)
                    sink_.color_query(ColorQuery{index, terminator_, false});
                emitted_ = true;
            } else if (auto rgb = parse_color_spec(spec)) {
                overrides_[index] = *rgb;
            }
        }
    } else if (command >= 10 && command <= 12) {
        // Each following value addresses the next of foreground, background, cursor.
        int index = 256 + (command - 10);
        // "10;?;#000000" asks for the foreground (256) and sets the background (257). An empty or
        // unreadable value leaves its colour alone but still moves on to the next; values after
        // the cursor (258) are ignored.
        while (index <= 258) {
            size_t b = rest.find(';');
            std::string_view spec = rest.substr(0, b);
            if (spec == "?") {
                if (sink_.color_query)
                    sink_.color_query(ColorQuery{index, terminator_, true});
                emitted_ = true;
            } else if (auto rgb = parse_color_spec(spec)) {
                overrides_[index] = *rgb;
            }
            if (b == std::string_view::npos)
                break;
            rest.remove_prefix(b + 1);
            ++index;
        }
    } else if (command == 104) {
        // Without arguments the whole palette is reset, but not the special colours at 256 to 258,
        // which have their own commands 110 to 112.
        if (rest.empty()) {
            for (int i = 0; i < 256; ++i)
                overrides_[i].reset();
        } else {
            for (int index : numbers(rest))
                if (index >= 0 && index < 256)
                    overrides_[index].reset();
        }
    } else if (command >= 110 && command <= 112) {
        overrides_[256 + command - 110].reset();
    }
}

void ModeScanner::set_private_mode(int mode, bool on) {
    switch (mode) {
        case 1:
            modes_.app_cursor = on;
            break;
        case 1000:
            modes_.mouse_click = on;
            break;
        case 1002:
            modes_.mouse_drag = on;
            break;
        case 1003:
            modes_.mouse_motion = on;
            break;
        case 1004:
            modes_.focus_reports = on;
            break;
        case 1005:
            modes_.utf8_mouse = on;
            break;
        case 1006:
            modes_.sgr_mouse = on;
            break;
        case 1007:
            modes_.alternate_scroll = on;
            break;
        // The three modes share one flag, so any of them can clear what another set. Saving the
        // pen for 1049 is done in csi_dispatch.
        case 47:
        case 1047:
        case 1049:
            modes_.alt_screen = on;
            break;
        case 2004:
            modes_.bracketed_paste = on;
            break;
        case 69:
            modes_.left_right_margins = on;
            break;
        default:
            break;
    }
}

// Serves both the full reset (ESC c) and the soft one (CSI ! p). Colour overrides are not touched.
// parser_font_ goes to 0 without an injection because the parser handles the same sequence itself.
void ModeScanner::reset() {
    modes_ = TermModes{};
    keyboard_stack_.clear();
    // The parser resets its pen, font included.
    pen_ = {};
    saved_pen_ = {};
    parser_font_ = 0;
}

void ModeScanner::select_graphic_rendition(std::string_view params) {
    // Parameters split at ';', each with optional ':' sub-parameters; only the first
    // sub-parameter matters here. Parsed in place: colours come by the thousand.
    struct Param {
        int value;
        bool has_sub;
        int sub;
    };
    std::array<Param, 64> list;
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        // -1 marks a missing number. Empty parameters still yield one entry, which the loop below
        // reads as code 0, so a bare CSI m resets the pen.
        Param p{-1, false, -1};
        int* target = &p.value;
        int subs = 0;
        while (pos < params.size() && params[pos] != ';') {
            char ch = params[pos++];
            if (ch == ':') {
                if (++subs == 1) {
                    p.has_sub = true;
                    target = &p.sub;
                } else {
                    target = nullptr;
                }
            } else if (target && ch >= '0' && ch <= '9') {
                *target = std::min((*target < 0 ? 0 : *target) * 10 + (ch - '0'), 100000);
            }
        }
        // Parameters beyond the 64th are still parsed, to advance pos, but dropped.
        if (count < list.size())
            list[count++] = p;
        if (pos >= params.size())
            break;
        ++pos;  // the ';'
    }
    for (size_t i = 0; i < count; ++i) {
        const Param& v = list[i];
        int code = std::max(v.value, 0);
        switch (code) {
            case 0:
                pen_ = {};
                // The parser clears its font on the same 0, so the record follows. For "0;2" the
                // pen then needs font 2 against a recorded 0, and sync_font injects "\x1b[12m".
                parser_font_ = 0;
                break;
            case 2:
                pen_.dim = true;
                break;
            case 8:
                pen_.hidden = true;
                break;
            case 22:
                pen_.dim = false;
                break;
            case 28:
                pen_.hidden = false;
                break;
            case 4:
                // Just the dotted and dashed styles are tracked here; any other underline, such as
                // 4 or 4:3, clears them so that an old one does not linger.
                pen_.underline = v.has_sub && v.sub == 4   ? ExtraUnderline::Dotted
                                 : v.has_sub && v.sub == 5 ? ExtraUnderline::Dashed
                                                           : ExtraUnderline::None;
                break;
            case 21:
            case 24:
                pen_.underline = ExtraUnderline::None;
                break;
            case 38:
            case 48:
            case 58:
                // Extended colours: their arguments are sub-parameters or the next parameters.
                if (!v.has_sub && i + 1 < count) {
                    int kind = list[i + 1].value;
                    // Skips the colour's arguments so they are not read as attributes: in
                    // "38;5;2;8" the 2 is a palette index, not dim, and the 8 after it does hide
                    // the text. The loop's own ++i steps past the last argument. The colon form
                    // needs no skip, being a single parameter.
                    i += kind == 5 ? 2 : kind == 2 ? 4 : 0;
                }
                break;
            default:
                if (code >= 10 && code <= 19)
                    parser_font_ = code - 10;
                break;
        }
    }
    sync_font();
}

void ModeScanner::sync_font() {
    int font = pen_.font();
    // Injects on a change only, so ordinary colour changes cost the parser nothing extra. Without
    // a sink the record is left as it was, since the parser was told nothing.
    if (font == parser_font_ || !sink_.inject)
        return;
    parser_font_ = font;
    static const auto kFontSequences = [] {
        std::array<std::string, 16> out;
        for (size_t f = 0; f < out.size(); ++f)
            out[f] = "\x1b[" + std::to_string(10 + f) + "m";
        return out;
    }();
    // Font n is selected with code 10 + n, so hidden (1) goes out as "\x1b[11m". The mask keeps
    // the index inside the 16 prepared strings.
    sink_.inject(kFontSequences[static_cast<size_t>(font) & 15]);
}

}  // namespace zephrin::terminal_core

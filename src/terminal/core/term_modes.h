#pragma once

// What the terminal state must know of the byte stream beyond the screen itself: the mode flags
// that key, mouse and paste encoding read, the keyboard protocol flags, the program's colour
// overrides, and the queries that need an answer from the application (colours, text area size).
// The screen parser keeps none of these readable, so a small scanner watches the same bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::terminal_core {

struct Rgb {
    uint8_t r{0}, g{0}, b{0};
    bool operator==(const Rgb&) const = default;
};

struct TermModes {
    bool app_cursor{false};          // DEC 1
    bool line_feed_newline{false};   // ANSI 20
    bool mouse_click{false};         // DEC 1000
    bool mouse_drag{false};          // DEC 1002
    bool mouse_motion{false};        // DEC 1003
    bool focus_reports{false};       // DEC 1004
    bool utf8_mouse{false};          // DEC 1005
    bool sgr_mouse{false};           // DEC 1006
    bool alternate_scroll{false};    // DEC 1007
    bool alt_screen{false};          // DEC 47, 1047, 1049
    bool bracketed_paste{false};     // DEC 2004
    bool left_right_margins{false};  // DEC 69
    uint8_t keyboard_flags{0};       // kitty keyboard protocol, the current stack entry

    bool operator==(const TermModes&) const = default;
};

// Character attributes the screen parser does not keep: faint (SGR 2), concealed (SGR 8) and
// the dotted and dashed underline styles (SGR 4:4, 4:5). The scanner follows them and hands them
// to the parser as an alternative font number (SGR 10-16), which the parser stores with every
// cell it writes and which no program here relies on.
enum class ExtraUnderline : uint8_t { None, Dotted, Dashed };
struct PenExtras {
    bool dim{false};
    bool hidden{false};
    ExtraUnderline underline{ExtraUnderline::None};
    bool operator==(const PenExtras&) const = default;

    // 0 for plain cells; concealed cells show nothing, so the other attributes do not matter.
    uint8_t font() const;
    static PenExtras from_font(int font);
};

// A question the running program asked that the application answers.
struct ColorQuery {
    int index;  // 0-255 palette, 256 foreground, 257 background, 258 cursor
    // Builds the answer for a colour, in the form the question came in.
    std::string reply(Rgb color) const;
    std::string terminator;  // BEL or ST, as the question ended
    bool special{false};     // asked through OSC 10/11/12 rather than OSC 4
};
struct TextAreaQuery {
    int kind;  // 14: size in pixels, 16: cell size in pixels, 18: size in cells
    // The answer for a window of `lines` x `columns` cells of `cell_w` x `cell_h` pixels.
    std::string reply(uint16_t lines, uint16_t columns, uint16_t cell_w, uint16_t cell_h) const;
};

class ModeScanner {
public:
    struct Sink {
        std::function<void(ColorQuery)> color_query{};
        std::function<void(TextAreaQuery)> text_area_query{};
        std::function<void(std::string)> reply{};  // answers the scanner gives on its own
        // Bytes for the screen parser right after the sequence just read, which ends at
        // `dispatch_end()`. These do not end a `feed`: the caller places them.
        std::function<void(std::string)> inject{};
    };

    explicit ModeScanner(Sink sink) : sink_(std::move(sink)) {}

    // Reads bytes up to and including the first sequence that asked the sink for something, so
    // a caller interleaving another parser keeps answers in the order the questions came; returns
    // how many bytes were taken.
    size_t feed(std::string_view bytes);
    // Where, in the bytes of the `feed` under way, the sequence being acted on ends.
    size_t dispatch_end() const { return dispatch_end_; }

    const TermModes& modes() const { return modes_; }
    // Colours the program set for palette indices 0-268 (OSC 4, 10, 11, 12; reset by OSC 104,
    // 110, 111, 112).
    const std::array<std::optional<Rgb>, 269>& color_overrides() const { return overrides_; }

private:
    enum class State { Ground, Escape, Csi, Osc, OscEscape, String, StringEscape };

    void csi_dispatch(char final);
    void osc_dispatch();
    void osc_dispatch_with(const std::string& terminator);
    void set_private_mode(int mode, bool on);
    void reset();
    void select_graphic_rendition(std::string_view params);
    // Tells the parser the pen's font when it differs from what the parser holds.
    void sync_font();

    Sink sink_;
    State state_{State::Ground};
    bool emitted_{false};
    size_t dispatch_end_{0};
    std::string params_;      // CSI parameter and intermediate bytes, or the OSC text
    std::string terminator_;  // how the OSC string being dispatched ended
    TermModes modes_;
    std::vector<uint8_t> keyboard_stack_;
    std::array<std::optional<Rgb>, 269> overrides_{};
    PenExtras pen_;
    PenExtras saved_pen_;
    int parser_font_{0};  // the font the screen parser holds for its pen
};

// "rgb:rr/gg/bb", "rgb:rrrr/gggg/bbbb", "#rrggbb" and "#rgb" colour specifications.
std::optional<Rgb> parse_color_spec(std::string_view spec);

}  // namespace zephrin::terminal_core

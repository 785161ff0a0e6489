#pragma once

// The line protocol between the application and its web-view helper program, shared by both
// sides. One message a line; words are separated by single spaces; every word that carries text
// (a URL, an HTML page, a title, a find text) is percent-encoded, so no word ever holds a space,
// a line feed or any other byte below 0x21, and "-" stands for an absent text.
//
// Application to helper (VIEW is a decimal id the application picks):
//   new VIEW                       make a hidden view; answered by "window VIEW XID"
//   close VIEW                     tear the view down
//   load VIEW URL HTML|-           load a web or local URL, or show HTML as the page of a local URL
//   action VIEW CODE               0 back, 1 forward, 2 reload, 3 stop
//   find VIEW BACKWARDS TEXT       BACKWARDS is 0 or 1; an empty TEXT clears the highlight
//   agent VIEW TEXT|-              custom user agent, "-" for the engine's own
//   active VIEW 1                  the page is to take keyboard focus once its window has it
//                                  (keys that arrive while its window is not focused go back)
//   snapshot VIEW GEN PATH         write a still image of the visible page into the file PATH
//                                  (4 bytes a pixel, premultiplied blue, green, red, alpha, rows
//                                  top to bottom); answered by "snapshot VIEW GEN W H"
// Helper to application:
//   ready                          the helper runs and takes commands
//   window VIEW XID                the view's X11 window, mapped off-screen
//   state VIEW JSON                the page state (url, title, loading, back, forward, error,
//                                  find_query, find_found), JSON percent-encoded
//   navigate VIEW URL              the page asks for a local location the application resolves
//   pointer VIEW BUTTON CTRL X Y   a mouse press on the page (BUTTON 1 left, 3 right), view pixels
//   input VIEW                     a scroll or a key went to the page
//   focus VIEW 0|1                 the view's window lost or gained X keyboard focus
//   key VIEW MODS NAME CHAR|-      a key-down for the application: MODS bits 1 ctrl, 2 alt,
//                                  4 shift, 8 super; NAME as keymaps spell keys ("w", "enter")
//   snapshot VIEW GEN W H          the image asked for with GEN is in its file, W × H pixels;
//                                  "0 0" when the engine had none (nothing was written)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zephrin::webview_protocol {

inline bool needs_escape(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '%';
}

// The text as one word. An empty text would be no word at all, so it is written as a lone "%",
// which no encoded text can be; a lone "-" would read as no text, so it is escaped (a typed
// minus sign handed back to the application, say).
inline std::string encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    if (text.empty())
        return "%";
    if (text == "-")
        return "%2D";
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (needs_escape(c)) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// None for a malformed word (a "%" not followed by two hex digits, other than the lone "%").
inline std::optional<std::string> decode(std::string_view word) {
    if (word == "%")
        return std::string();
    std::string out;
    out.reserve(word.size());
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            out.push_back(word[i]);
            continue;
        }
        if (i + 2 >= word.size())
            return std::nullopt;
        int hi = hex_value(word[i + 1]), lo = hex_value(word[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(char(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// The words of one line (without its line feed).
inline std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> words;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

inline std::optional<uint64_t> parse_number(std::string_view word) {
    if (word.empty() || word.size() > 19)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

}  // namespace zephrin::webview_protocol

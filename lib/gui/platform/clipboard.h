#pragma once

// What goes through the system clipboard: an item of text and image entries.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gui {

// Text, with optional metadata (JSON) that only this application reads back: it survives a round
// trip through the clipboard as long as the text is unchanged.
struct ClipboardString {
    std::string text;
    std::optional<std::string> metadata;
    friend bool operator==(const ClipboardString&, const ClipboardString&) = default;
};

enum class ImageFormat { Png, Jpeg, Gif, Webp, Tiff, Bmp };

// An encoded image; `id` is derived from the bytes, so equal images have equal ids.
struct ClipboardImage {
    ImageFormat format{ImageFormat::Png};
    std::string bytes;
    uint64_t id() const;
    friend bool operator==(const ClipboardImage& a, const ClipboardImage& b) {
        return a.format == b.format && a.bytes == b.bytes;
    }
};

using ClipboardEntry = std::variant<ClipboardString, ClipboardImage>;

struct ClipboardItem {
    std::vector<ClipboardEntry> entries;
    friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;

    static ClipboardItem text(std::string text,
                              std::optional<std::string> metadata = std::nullopt) {
        return {{ClipboardString{std::move(text), std::move(metadata)}}};
    }
    // The first text entry's text, if any.
    std::optional<std::string> text() const;
};

const char* mime_type(ImageFormat format);

}  // namespace gui

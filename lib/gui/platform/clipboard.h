#pragma once

// What goes through the system clipboard: an item of text and image entries.

#include <optional>
#include <string>
#include <string_view>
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

// The clipboard as another program may have filled it: its text, if it offers one, and the bytes
// of the other types it offers. Anything can be in it.
struct ClipboardFormat {
    std::string mime;
    std::string bytes;
    friend bool operator==(const ClipboardFormat&, const ClipboardFormat&) = default;
};
struct ClipboardOffer {
    std::optional<std::string> text;
    std::vector<ClipboardFormat> formats;
    // The bytes offered as `mime`, if any (the first such format).
    const std::string* find(std::string_view mime) const;
};

// Our metadata's types, offered beside the text they belong to.
inline constexpr const char* kClipboardMetadataMime = "application/x-zephrin-metadata";
inline constexpr const char* kClipboardMetadataTextHashMime =
    "application/x-zephrin-metadata-text-hash";
// The types read for images, in the order the entries come out.
inline constexpr ImageFormat kClipboardImageFormats[] = {ImageFormat::Png,  ImageFormat::Jpeg,
                                                         ImageFormat::Gif,  ImageFormat::Webp,
                                                         ImageFormat::Tiff, ImageFormat::Bmp};

// What writing `item` offers: its first text (with its metadata and the text's hash), then each
// image under its format's type.
ClipboardOffer clipboard_offer(const ClipboardItem& item);
// The item a clipboard offer holds: text made well-formed UTF-8 (a bad byte reads as U+FFFD), its
// metadata only when the hash beside it is the text's own (so metadata left from an earlier copy
// never attaches to text another program put there since), then one image per known type, in the
// order of kClipboardImageFormats. None when it holds neither text nor image.
std::optional<ClipboardItem> read_clipboard_offer(const ClipboardOffer& offer);

}  // namespace gui

/*
 * Turns a clipboard item into the text and typed byte blobs a system clipboard carries, and back.
 * Writing puts a hash of the text beside its metadata; reading recomputes that hash and keeps the
 * metadata only on a match. Both directions name image types through the same format-to-MIME
 * mapping, so they have to agree on it.
 */
#include "gui/platform/clipboard.h"

#include "base/utf8.h"

namespace gui {

namespace {

// The hash of the text our metadata belongs to, as decimal digits.
std::string text_hash(const std::string& text) {
    // Borrows the image id for its byte hash; the format given doesn't matter, since id() reads
    // only the bytes.
    return std::to_string(ClipboardImage{ImageFormat::Png, text}.id());
}

std::string well_formed(std::string_view text) {
    if (zephrin::utf8::is_valid(text))
        return std::string(text);
    std::string out;
    // Only a first guess: each U+FFFD takes three bytes, so the 3-byte "a\xff\xc3" grows to 7.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        zephrin::utf8::append(out, zephrin::utf8::decode(text, i));
    return out;
}

}  // namespace

uint64_t ClipboardImage::id() const {
    // FNV-1a over the bytes: stable across runs, cheap, and only used as a cache key.
    uint64_t h = 1469598103934665603ULL;
    // Unsigned, so a byte of 0x80 or above isn't sign-extended into the hash's high bits.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::optional<std::string> ClipboardItem::text() const {
    for (const auto& e : entries)
        if (auto* s = std::get_if<ClipboardString>(&e))
            return s->text;
    return std::nullopt;
}

const char* mime_type(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png:
            return "image/png";
        case ImageFormat::Jpeg:
            return "image/jpeg";
        case ImageFormat::Gif:
            return "image/gif";
        case ImageFormat::Webp:
            return "image/webp";
        case ImageFormat::Tiff:
            return "image/tiff";
        case ImageFormat::Bmp:
            return "image/bmp";
    }
    return "application/octet-stream";
}

// The pointer goes into `formats`, so it lasts only while the offer is alive and unchanged.
const std::string* ClipboardOffer::find(std::string_view mime) const {
    for (const auto& f : formats)
        if (f.mime == mime)
            return &f.bytes;
    return nullptr;
}

ClipboardOffer clipboard_offer(const ClipboardItem& item) {
    ClipboardOffer offer;
    for (const auto& entry : item.entries) {
        if (const auto* s = std::get_if<ClipboardString>(&entry)) {
            // Skips a later text's metadata too, so the offer never holds two hashes.
            if (offer.text)
                continue;  // one text per item, as every clipboard holds it
            offer.text = s->text;
            if (s->metadata) {
                offer.formats.push_back({kClipboardMetadataMime, *s->metadata});
                offer.formats.push_back({kClipboardMetadataTextHashMime, text_hash(s->text)});
            }
        } else {
            const auto& image = std::get<ClipboardImage>(entry);
            offer.formats.push_back({mime_type(image.format), image.bytes});
        }
    }
    return offer;
}

std::optional<ClipboardItem> read_clipboard_offer(const ClipboardOffer& offer) {
    ClipboardItem item;
    if (offer.text) {
        ClipboardString s{well_formed(*offer.text), std::nullopt};
        const std::string* metadata = offer.find(kClipboardMetadataMime);
        const std::string* hash = offer.find(kClipboardMetadataTextHashMime);
        // Hashes the repaired text, so a repair that changes the bytes normally drops the
        // metadata.
        if (metadata && hash && *hash == text_hash(s.text))
            s.metadata = *metadata;
        item.entries.push_back(std::move(s));
    }
    for (ImageFormat format : kClipboardImageFormats)
        if (const std::string* bytes = offer.find(mime_type(format)))
            item.entries.push_back(ClipboardImage{format, *bytes});
    // An empty but present text still counts as an entry.
    if (item.entries.empty())
        return std::nullopt;
    return item;
}

}  // namespace gui

#include <cstdlib>

#include "base/utf8.h"
#include "fuzz_entries.h"
#include "gui/platform/clipboard.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

// The input as a clipboard another program filled: fields split at NUL bytes, the first field the
// text (absent when it is empty), then pairs of a type and its bytes.
gui::ClipboardOffer offer_from(std::string_view bytes) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        size_t nul = bytes.find('\0', start);
        fields.push_back(bytes.substr(start, nul == std::string_view::npos ? nul : nul - start));
        if (nul == std::string_view::npos)
            break;
        start = nul + 1;
    }
    gui::ClipboardOffer offer;
    if (!fields[0].empty())
        offer.text = std::string(fields[0]);
    for (size_t i = 1; i + 1 < fields.size(); i += 2)
        offer.formats.push_back({std::string(fields[i]), std::string(fields[i + 1])});
    return offer;
}

}  // namespace

// The clipboard's text and our metadata beside it, as the platform layer reads them: the text
// read is well-formed UTF-8, metadata comes only with the text whose hash it carries, and what is
// read writes back to an offer that reads the same again.
void run_clipboard_text(const std::uint8_t* data, std::size_t size) {
    gui::ClipboardOffer offer = offer_from(as_text(data, size));
    std::optional<gui::ClipboardItem> item = gui::read_clipboard_offer(offer);
    if (!item)
        return;
    size_t texts = 0;
    for (const gui::ClipboardEntry& entry : item->entries) {
        const auto* text = std::get_if<gui::ClipboardString>(&entry);
        if (!text)
            continue;
        ++texts;
        if (!utf8::is_valid(text->text) || !offer.text)
            std::abort();
        // Metadata is never made up: it is the offer's own, under our type.
        if (text->metadata) {
            const std::string* offered = offer.find(gui::kClipboardMetadataMime);
            if (!offered || *offered != *text->metadata)
                std::abort();
        }
        // Valid text comes through unchanged.
        if (utf8::is_valid(*offer.text) && text->text != *offer.text)
            std::abort();
    }
    if (texts > 1)
        std::abort();
    if (gui::read_clipboard_offer(gui::clipboard_offer(*item)) != *item)
        std::abort();
}

}  // namespace zephrin::fuzz

#include <cstdlib>
#include <string>

#include "chat/images/clipboard_images.h"
#include "chat/images/thumbnails.h"
#include "fuzz_entries.h"
#include "gui/platform/clipboard.h"
#include "scratch.h"

namespace zephrin::fuzz {

// Images on the clipboard, as a chat attaches them: the first byte picks the types the rest is
// offered as (one bit per type), the chat makes attachments of what the platform layer reads and
// decodes their thumbnails. Every attachment is typed as offered and keeps its bytes whole, and a
// thumbnail that decodes is a square of at most kThumbnailSide pixels with all its pixels.
void run_clipboard_images(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return;
    std::string bytes(as_text(data + 1, size - 1));
    gui::ClipboardOffer offer;
    size_t offered = 0;
    for (size_t bit = 0; bit < std::size(gui::kClipboardImageFormats); ++bit)
        if (data[0] & (1u << bit)) {
            offer.formats.push_back({gui::mime_type(gui::kClipboardImageFormats[bit]), bytes});
            ++offered;
        }
    // The top bits ask for a text beside the images, as a copy from a browser gives.
    if (data[0] & 0x80)
        offer.text = "caption";
    std::optional<gui::ClipboardItem> item = gui::read_clipboard_offer(offer);
    if (!item)
        return;
    std::vector<agent::ImageAttachment> images = chat::clipboard_attachments(*item);
    if (images.size() != offered)
        std::abort();
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].data() != bytes || images[i].mime_type != offer.formats[i].mime)
            std::abort();
    }
    if (images.empty())
        return;
    auto thumbnail = chat::decode_thumbnail(images.front().data());
    if (!thumbnail.ok())
        return;
    const gui::ImageData& t = **thumbnail;
    if (t.width != t.height || t.width > chat::kThumbnailSide || t.width < 0 ||
        t.bgra.size() != static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4)
        std::abort();
}

}  // namespace zephrin::fuzz

#pragma once

// Pictures inside rich text. A picture on this machine (a "file:" URL or an absolute path) is read
// and decoded on the background executor within the decoder's limits, at most two at a time, and
// kept while it is in use; nothing is fetched from elsewhere, so a web address, a data URL or a
// path the view cannot place shows as a frame holding the picture's name. Hovering a picture shows
// its file name over it and its place as a tooltip; a click follows the link it sits in, else the
// picture's own address.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "components/text/node.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/scene/primitives.h"

namespace zephrin::components::text {

struct RenderContext;

inline constexpr size_t kConcurrentImageDecodes = 2;
// Decoded pictures kept once no longer shown; the least recently shown go first.
inline constexpr size_t kKeptImages = 32;
// Pictures are kept at most this many pixels a side: a view never shows them larger.
inline constexpr int kImageSide = 2048;

// What hovering a picture shows: the name over it and the tooltip; either may be absent.
struct ImageCaption {
    std::optional<std::string> label;
    std::optional<std::string> tooltip;
    friend bool operator==(const ImageCaption&, const ImageCaption&) = default;
};

// The caption of a picture whose resolved source is `source`; a path inside `home` reads "~/…".
ImageCaption image_caption(std::string_view source, const std::optional<std::string>& home);

// The local file a picture source names: the path of a "file:" URL, or an absolute path; none for
// anything else.
std::optional<std::string> local_image_path(std::string_view source);

struct ImageEntry {
    enum class State : uint8_t { Pending, Ready, Failed };
    State state{State::Pending};
    std::shared_ptr<const gui::ImageData> image;
    // The running decode; dropping it cancels the decode.
    std::optional<gui::Task<void>> task;
    uint64_t last_used{0};
};

// The decoded pictures of every rich text view, by local path.
class InlineImages {
public:
    // The entry of `path`, marked as just used; none before a decode started.
    const ImageEntry* lookup(const std::string& path);
    size_t decoding() const;
    // A decode of `path` started: its entry is Pending until `finish`.
    void start(const std::string& path, gui::Task<void> task);
    // A decode finished; pictures beyond the kept number that are not decoding are released, least
    // recently used first.
    void finish(const std::string& path, Result<std::shared_ptr<const gui::ImageData>> decoded);

    const std::unordered_map<std::string, ImageEntry>& entries() const { return entries_; }

private:
    void trim();

    std::unordered_map<std::string, ImageEntry> entries_;
    uint64_t uses_{0};
};

// The application's picture store, made on first use.
gui::Entity<InlineImages> inline_images(gui::App& app);

// The element of image item `index`: the decoded picture (or its frame) in a box at most as wide
// as the text, with the hover name, the tooltip and the click.
gui::AnyElement render_inline_image(const InlineImage& image, size_t index,
                                    const RenderContext& context, gui::App& app);

}  // namespace zephrin::components::text

#pragma once

// Images of a markdown document: a reference resolved against the document's folder, loaded in
// the background (a local file within 32 MiB, or an HTTP(S) download within the same size, with
// time limits) and decoded within the application's image limits. The store keeps an image for
// as long as it is drawn, runs at most two loads at once and keeps a failure's message without
// retrying it while it stays in view.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "gui/app/app.h"
#include "gui/executor/task.h"
#include "gui/scene/primitives.h"

namespace zephrin::markdown_preview {

// Url: an address the download can take; Path: a local file; Embedded: a name of another kind
// (`data:`, `mailto:`, `cid:`…), which no document image can be loaded from.
enum class ImageSource : uint8_t { Url, Path, Embedded };

struct ImageResource {
    ImageSource kind{ImageSource::Path};
    std::string text;  // the URL, or the path
    friend auto operator<=>(const ImageResource&, const ImageResource&) = default;
};

// None: the reference leads to no image request (no folder for a relative one, a file URL of
// another machine).
std::optional<ImageResource> resolve_image(std::string_view reference,
                                           const std::optional<std::filesystem::path>& folder);

// On a background thread. A download gives up after 10 s without a connection or 60 s in all,
// follows redirects only to http and https, and stops once `cancel` is set.
Result<std::shared_ptr<const gui::ImageData>> load_markdown_image(
    const ImageResource& resource, const std::shared_ptr<std::atomic<bool>>& cancel);

// The standard reason phrase of an HTTP status ("Not Found" for 404).
std::string_view http_reason(long status);

class ImageStore {
public:
    using Image = std::shared_ptr<const gui::ImageData>;
    static constexpr size_t kMaxLoads = 2;

    // Not yet (loading, or waiting for a free load), the image, or the failure's message. A new
    // request starts a load through `start`, whose result comes back through `finish`.
    std::variant<std::monostate, Image, std::string> lookup(const ImageResource& resource,
                                                            gui::App& app,
                                                            std::function<void()> redraw);
    // A frame begins: what was not asked for during the last one is let go (a load cancelled).
    void begin_frame();
    void clear();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::variant<std::monostate, Image, std::string> state;
        uint64_t frame{0};
        std::optional<gui::Task<void>> task;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    std::map<ImageResource, Entry> entries_;
    // Loads that finished: their tasks are let go at the next frame, not from inside themselves.
    std::vector<ImageResource> finished_;
    uint64_t frame_{1};
    std::shared_ptr<ImageStore*> self_ = std::make_shared<ImageStore*>(this);
};

}  // namespace zephrin::markdown_preview

#pragma once

// Thumbnails: one decoded, square, downscaled copy of each image a chat shows (the images of user
// messages, the composer's attachments), shared by every row that shows the same image. Missing
// ones are decoded on the background executor, at most two at a time per chat, so a paste of many
// large images never stalls a frame. The transcript and the composer share one cache, so an image
// shown in both is decoded once: an image is keyed by its bytes, which copies of it share. Every
// render that draws thumbnails starts the frame first; the first of a frame clears the used marks
// and the cache sweeps after that frame, so an image no view asked for is released (and its decode
// cancelled):
//   begin_thumbnail_frame(thumbnails, window, app);
//   ... .child(thumbnail_for(thumbnails, {"chat-message-image", id}, thumbnail_key(image), image,
//   120, app))

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/records/image_attachment.h"
#include "base/result.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/element/element_id.h"
#include "gui/executor/task.h"
#include "gui/scene/primitives.h"

namespace gui {
class Window;
}

namespace zephrin::chat {

inline constexpr int kThumbnailSide = 320;
inline constexpr size_t kConcurrentDecodes = 2;

// An image and the revision of its marks: every edit of an image gives a new key.
struct ThumbnailKey {
    uint64_t image = 0;
    uint64_t revision = 0;
    friend bool operator==(const ThumbnailKey&, const ThumbnailKey&) = default;
};

struct ThumbnailKeyHash {
    size_t operator()(const ThumbnailKey& k) const noexcept {
        return std::hash<uint64_t>()(k.image) ^
               (std::hash<uint64_t>()(k.revision) * 0x9E3779B97F4A7C15ull);
    }
};

struct ThumbnailEntry {
    enum class State : uint8_t { Pending, Ready, Failed };
    State state = State::Pending;
    // Held so that no other image's bytes can take their address while the entry lives.
    std::shared_ptr<const std::string> bytes;
    std::shared_ptr<const gui::ImageData> image;
    // Why the decode failed; kept so a broken image is not decoded again while it is shown.
    std::string failure;
    // The running decode; dropping it cancels the decode.
    std::optional<gui::Task<void>> task;
    bool used = true;
};

class Thumbnails {
public:
    // Whether an entry of the same image but another revision will do (while an editor is open
    // over the window, the image being edited keeps its old thumbnail).
    enum class Revisions : uint8_t { Exact, Any };
    // The entry of `key`, marked used; none when no render asked for it since the last sweep.
    const ThumbnailEntry* lookup(const ThumbnailKey& key, Revisions revisions = Revisions::Exact);
    // Decodes in flight, for any image.
    size_t decoding() const;
    void clear_marks();
    // Clears the marks unless a view already began this frame; true when it did clear them.
    bool begin_frame();
    // Removes every entry no render asked for since the marks were cleared, and ends the frame.
    void sweep();
    // A decode of `key` started: its entry is Pending until the task finishes.
    void start(const ThumbnailKey& key, std::shared_ptr<const std::string> bytes,
               gui::Task<void> task);
    // The chat's pane closed: every entry goes, decodes under way are cancelled, and the decoded
    // images are let go (the renderer drops images no frame draws). A later request decodes again.
    void close();
    // A decode finished: an entry swept meanwhile is not recreated.
    void finish(const ThumbnailKey& key, Result<std::shared_ptr<const gui::ImageData>> decoded);

    const std::unordered_map<ThumbnailKey, ThumbnailEntry, ThumbnailKeyHash>& entries() const {
        return entries_;
    }

private:
    std::unordered_map<ThumbnailKey, ThumbnailEntry, ThumbnailKeyHash> entries_;
    bool in_frame_ = false;
};

// The key of an image's thumbnail: its bytes, shared by every copy of the attachment.
ThumbnailKey thumbnail_key(const agent::ImageAttachment& image);

// Starts a frame that draws thumbnails (see above); later calls within the frame do nothing.
void begin_thumbnail_frame(const gui::Entity<Thumbnails>& thumbnails, gui::Window& window,
                           gui::App& app);

// The centre square of `source`, downscaled by area averaging to at most `side` px a side.
std::shared_ptr<const gui::ImageData> square_thumbnail(const gui::ImageData& source,
                                                       int side = kThumbnailSide);

// Decodes encoded image bytes within the image limits (32 MiB, 16384 px a side, 16 megapixels)
// and makes the thumbnail. Runs on the background executor.
Result<std::shared_ptr<const gui::ImageData>> decode_thumbnail(std::string_view bytes);
// The same for an attachment, its marks drawn in first when its bytes are not their rendering.
Result<std::shared_ptr<const gui::ImageData>> decode_attachment_thumbnail(
    const agent::ImageAttachment& image);

// What a click on a thumbnail does (opens the image in the annotation editor).
using ThumbnailClick = std::function<void(gui::Window&, gui::App&)>;
// Opens a sent image in the editor to look at: its marks are part of its pixels by then.
ThumbnailClick view_image_on_click(const agent::ImageAttachment& image);

// The thumbnail's frame, `size` px square at the default text size, showing the image once it is
// decoded; starts the decode when the image has no entry and fewer than two decodes run.
gui::AnyElement thumbnail_for(const gui::Entity<Thumbnails>& thumbnails, gui::ElementId id,
                              const ThumbnailKey& key, const agent::ImageAttachment& image,
                              float size, gui::App& app, ThumbnailClick on_click = {});

}  // namespace zephrin::chat

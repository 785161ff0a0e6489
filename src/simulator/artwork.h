#pragma once

// The frame artwork of a device type: four overlay images (one per quarter turn, the screen cut
// out), the framed image's size and where the screen sits in it. Loaded once per device type
// bundle path on the background executor under `chrome_lock`, and shared by every view of that
// device type through an application-wide cache of weak handles.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "gui/app/app.h"
#include "gui/scene/primitives.h"
#include "simulator/screen_layout.h"

namespace zephrin::simulator {

struct ArtworkImages {
    std::array<std::shared_ptr<const gui::ImageData>, 4> overlays;
    // Width and height in pixels of the unturned framed image.
    Vec2 size;
    // The screen as fractions of `size`.
    Rect2 screen_rect;
};

class Artwork {
public:
    enum class State : uint8_t { Loading, Ready, Unavailable };

    State state() const { return state_; }
    const std::shared_ptr<const ArtworkImages>& images() const { return images_; }
    void finish(std::shared_ptr<const ArtworkImages> images, gui::Context<Artwork>& cx);

private:
    State state_{State::Loading};
    std::shared_ptr<const ArtworkImages> images_;
};

// Held around every call of the bridge's chrome and screenshot entry points.
std::mutex& chrome_lock();

// The four overlays of a device type, or none when it has no frame artwork. Background thread.
std::optional<ArtworkImages> load_device_artwork(const std::string& bundle_path);

// The device type's shared artwork entity: a live one from the cache, else a new one in Loading
// whose load starts now.
gui::Entity<Artwork> device_artwork(const std::string& bundle_path, gui::App& app);

}  // namespace zephrin::simulator

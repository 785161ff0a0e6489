#pragma once

// What the system player's module (media_module/qt_media_player.cpp, built as libzephrin_media.so)
// offers the application, and what it is given. The module is loaded on the first video, so that
// Qt Multimedia and the libraries it brings are never mapped by an application that shows none.
// The module stays loaded once it is: its players and conversion jobs run its code.

#include <memory>
#include <string>

#include "video/frame_convert.h"
#include "video/platform_player.h"

namespace zephrin::video {

// The application's conversion of a decoded picture, called from the module's worker threads.
using ConvertPicture = std::shared_ptr<const gui::ImageData> (*)(const Picture& picture);

struct MediaModule {
    // Whether the system has an audio output.
    bool (*audio_output_available)();
    // A player of the file at `path`, playing its sound when `sound`. Main thread only; the
    // caller owns the player.
    PlatformPlayer* (*open)(const std::string& path, bool sound);
};

}  // namespace zephrin::video

// The module's one entry point: its functions, once it has been handed the conversion.
extern "C" {
using ZephrinMediaModuleEntry =
    const zephrin::video::MediaModule* (*)(zephrin::video::ConvertPicture convert);
}

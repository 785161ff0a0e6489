#pragma once

// Video files as documents: the document layer's open and render hooks for the video kind. A
// document opens its video on the main thread: the path resolved with every link followed, and
// refused unless it is a regular file; then the document shows a VideoView of it until the
// document is let go, which lets the player go too.

#include <optional>
#include <string>

#include "gui/app/app.h"
#include "gui/app/context.h"
#include "gui/app/entity.h"
#include "video/platform_player.h"

namespace zephrin::document {
class Document;
}

namespace zephrin::video_player {

class VideoView;

// Installs the video hooks of `DocumentHooks`, leaving its other hooks as they are.
void install(gui::App& app, video::PlatformFactory factory = video::system_player_factory());

// Lets the platform player of a document's video go, keeping its place: for a document whose tab
// stopped being shown (the next render opens the file again, paused where it was). Nothing for a
// document without a video.
void unload_document_video(document::Document& document, gui::Context<document::Document>& cx);

// The video view a document shows, if it opened one.
std::optional<gui::Entity<VideoView>> document_video(const gui::App& app, gui::EntityId document);

// Where a video document's path leads: the absolute path with every link resolved, or the text
// the document shows instead (the file system's words, or "Not a regular video file").
struct ResolvedVideo {
    std::optional<std::string> path;
    std::string failure;
};
ResolvedVideo resolve_video_path(const std::string& path);

}  // namespace zephrin::video_player

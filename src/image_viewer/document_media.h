#pragma once

// Pictures in documents: an image file opens into an image view (read within 32 MiB and loaded
// with the image limits on the background executor), and an SVG document's preview is its text
// checked and drawn as a vector image, again after every edit. Failures are worded as the
// document words a failed open ("Cannot preview SVG: " and the reason for a preview).

#include <optional>

#include "gui/app/app.h"
#include "image_viewer/image_view.h"

namespace zephrin::image_viewer {

inline constexpr const char* kSvgPreviewFailed = "Cannot preview SVG: ";

// Installs the document's image and SVG-preview hooks, and the pictures of ZIP members.
void install(gui::App& app);
void install_archive_images(gui::App& app);

// The view showing a document's picture or rendered SVG, while one is held for it.
std::optional<gui::Entity<ImageView>> document_image_view(const gui::App& app,
                                                          gui::EntityId document);
// Whether a load of the document's picture or a render of its SVG is under way.
bool document_media_busy(const gui::App& app, gui::EntityId document);

}  // namespace zephrin::image_viewer

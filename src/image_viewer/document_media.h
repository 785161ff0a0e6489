#pragma once

// Pictures in documents: an image file opens into an image view (read within 32 MiB and loaded
// with the image limits on the background executor), and an SVG document's preview is its text
// checked and drawn as a vector image, again after every edit. Failures are worded as the
// document words a failed open ("Cannot preview SVG: " and the reason for a preview).

namespace gui {
class App;
}

namespace zephrin::image_viewer {

inline constexpr const char* kSvgPreviewFailed = "Cannot preview SVG: ";

// Installs the document's image and SVG-preview hooks, and the pictures of ZIP members.
void install(gui::App& app);
void install_archive_images(gui::App& app);

}  // namespace zephrin::image_viewer

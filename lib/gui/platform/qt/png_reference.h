#pragma once

// Compares a rendered frame with a reference PNG for pixel tests outside the framework's own.
// With ZEPHRIN_UPDATE_REFERENCES=1 the reference is (re)written instead; check it by eye before
// committing it.

#include <string>

class QImage;

namespace gui {

// Empty when the images match within a small tolerance (anti-aliasing and rounding); otherwise
// what differs, with the actual image saved in the temporary folder.
std::string compare_image_with_png(const QImage& actual, const std::string& path);

}  // namespace gui

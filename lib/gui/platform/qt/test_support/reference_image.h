#pragma once

// Compares a rendered image with a stored reference PNG under testdata/. With
// ZEPHRIN_UPDATE_REFERENCES=1 the reference is (re)written instead; check it by eye before
// committing it.

#include <string>

class QImage;

namespace gui::testing {

// Empty when the images match within a small tolerance (anti-aliasing and rounding differences);
// otherwise a description of the mismatch, with the actual image saved next to the build.
std::string compare_with_reference(const QImage& actual, const std::string& name);

}  // namespace gui::testing

#pragma once

// Gaussian-like blur of a premultiplied 32-bit image by three box passes, in place.

class QImage;

namespace gui {

// Blurs `image` (Format_ARGB32_Premultiplied) with a standard deviation of `sigma` device
// pixels. Edges repeat the border pixel, so a region cut from a larger picture blurs without a
// dark rim.
void blur_image(QImage& image, float sigma);

}  // namespace gui

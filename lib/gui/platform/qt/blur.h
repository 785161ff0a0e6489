#pragma once

// Gaussian-like blur of a premultiplied 32-bit image by three box passes, in place.

class QImage;
class QRect;

namespace gui {

// Blurs `image` (Format_ARGB32_Premultiplied) with a standard deviation of `sigma` device
// pixels. Edges repeat the border pixel, so a region cut from a larger picture blurs without a
// dark rim.
void blur_image(QImage& image, float sigma);

// The same blur of `source` as a new image, `source` left as it is (and not copied first).
QImage blurred_copy(const QImage& source, float sigma);

// The blur of the pixels of `source` within `area` (cut to the picture) as a new image of
// device pixel ratio 1, as blurred_copy of source.copy(area) gives it; `read` becomes that copy,
// made by the same threads as they read the pixels rather than before they start.
QImage blurred_copy(const QImage& source, const QRect& area, float sigma, QImage& read);

// Turns `blurred`, the blur of `before` with `sigma`, into the blur of `after` (an image of the
// same size and format), computing again only around the pixels that differ: a pixel reaches
// only so far through the three boxes. The result equals blur_image of `after` exactly. False
// when the images' sizes or formats differ, `blurred` then left as it was.
bool reblur_changes(const QImage& before, const QImage& after, QImage& blurred, float sigma);

}  // namespace gui

// The annotated export: the marks (and the label being typed) painted over the decoded source,
// band by band, and the result encoded as an 8-bit RGBA PNG of at most 32 MiB.

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "gui/platform/image_decoder.h"
#include "image_preview/annotation.h"
#include "image_preview/drawing_model.h"
#include "image_preview/image_load.h"
#include "image_preview/text_outlines.h"

namespace zephrin::image_preview {

namespace {

// The float buffers cost 20 bytes a pixel, so they are held for at most this many rows at a time.
// Their size then depends on the picture's width and no longer grows with its height.
constexpr int kBandRows = 128;

// A band of the picture: premultiplied R, G, B, A floats in 0..1, and a coverage scratch buffer
// for the mark being painted.
struct Band {
    int width = 0;
    // The picture row that is row 0 of the band. Buffer indexes use band rows, so painters
    // subtract top from picture rows and add it back when they measure distances.
    int top = 0;
    // Rows in use. The last band can have fewer than the buffers hold: a height of 300 gives bands
    // of 128, 128 and 44 rows.
    int rows = 0;
    std::vector<float> rgba;
    std::vector<float> coverage;

    // Both ends are inclusive, hence the x1 + 1 for the end iterator. Painters clear just the
    // rectangle they are about to paint, since the buffer still holds the previous mark's
    // coverage.
    void clear_coverage(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            std::fill(coverage.begin() + (y * width + x0), coverage.begin() + (y * width + x1 + 1),
                      0.0f);
    }
    // Source-over of an opaque colour with the coverage of [x0, x1] × [y0, y1] (band rows).
    void paint(uint32_t color, int x0, int y0, int x1, int y1) {
        // The colour is 0xRRGGBB; the top byte is masked away and has no effect on opacity.
        const float c[3] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                            (color & 0xFF) / 255.0f};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Coverage summed from several spans can pass 1, which would make 1 - a negative
                // below.
                const float a = std::min(coverage[y * width + x], 1.0f);
                if (a <= 0)
                    continue;
                float* px = &rgba[(size_t(y) * width + x) * 4];
                // Colours are premultiplied, so c * a is added as it is. Half coverage of red on
                // an empty pixel gives red 0.5 and alpha 0.5; painting the same again gives 0.75
                // for both.
                for (int k = 0; k < 3; ++k)
                    px[k] = c[k] * a + px[k] * (1 - a);
                px[3] = a + px[3] * (1 - a);
            }
    }
};

float segment_distance(float px, float py, drawing::Point a, drawing::Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    // A segment of zero length would divide by zero, so t stays 0 and the distance is taken to the
    // point itself. This is what lets a one-point stroke be painted as a dot.
    float t = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0;
    // Clamping to the ends is what makes the caps round: for a segment from (0, 0) to (10, 0), the
    // point (12, 0) has t 1.2, is measured from (10, 0) and lies at distance 2.
    t = std::clamp(t, 0.0f, 1.0f);
    const float cx = a.x + t * dx - px, cy = a.y + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}

// Round caps and joins: each pixel takes the coverage of the nearest segment, so a stroke's
// joints are never painted twice. Each segment visits only the pixels near it.
void paint_stroke(Band& band, const drawing::StrokeInk& stroke) {
    const float half = stroke.width / 2;
    // Coverage falls to zero at half + 0.5 from the segment, so one pixel more than half the width
    // takes in the whole soft edge.
    const float reach = half + 1;
    const MarkBounds b = mark_bounds(drawing::Ink(stroke));
    const int bx0 = std::max(0, int(std::floor(b.x - reach)));
    const int bx1 = std::min(band.width - 1, int(std::ceil(b.x + b.width + reach)));
    const int by0 = std::max(0, int(std::floor(b.y - reach)) - band.top);
    const int by1 = std::min(band.rows - 1, int(std::ceil(b.y + b.height + reach)) - band.top);
    if (bx0 > bx1 || by0 > by1)
        return;
    band.clear_coverage(bx0, by0, bx1, by1);
    auto visit = [&](drawing::Point a, drawing::Point c) {
        const int x0 = std::max(bx0, int(std::floor(std::min(a.x, c.x) - reach)));
        const int x1 = std::min(bx1, int(std::ceil(std::max(a.x, c.x) + reach)));
        const int y0 = std::max(by0, int(std::floor(std::min(a.y, c.y) - reach)) - band.top);
        const int y1 = std::min(by1, int(std::ceil(std::max(a.y, c.y) + reach)) - band.top);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Distances are measured from pixel centres in picture coordinates, so a stroke
                // that crosses a band border has the same edge on both sides of it.
                const float d = segment_distance(x + 0.5f, band.top + y + 0.5f, a, c);
                float& cov = band.coverage[y * band.width + x];
                // The edge ramps over one pixel. With width 4, half is 2: distance 1.5 gives full
                // coverage, 2 gives 0.5 and 2.5 gives none. Taking the maximum keeps overlapping
                // segments from adding up.
                cov = std::max(cov, std::clamp(half + 0.5f - d, 0.0f, 1.0f));
            }
    };
    // The loop below starts at the second point and would draw nothing for a single one.
    if (stroke.points.size() == 1)
        visit(stroke.points[0], stroke.points[0]);
    for (size_t i = 1; i < stroke.points.size(); ++i)
        visit(stroke.points[i - 1], stroke.points[i]);
    band.paint(stroke.color, bx0, by0, bx1, by1);
}

// The outlines flattened into closed polygons.
std::vector<std::vector<drawing::Point>> flatten(const drawing::Label& label) {
    using Kind = drawing::Segment::Kind;
    std::vector<std::vector<drawing::Point>> polygons;
    for (const auto& outline : label.outlines) {
        std::vector<drawing::Point> poly;
        drawing::Point at;
        auto flush = [&] {
            // Fewer than three points enclose no area. The list is cleared either way, so a
            // dropped contour does not leak into the next one.
            if (poly.size() > 2)
                polygons.push_back(poly);
            poly.clear();
        };
        for (const auto& seg : outline) {
            switch (seg.kind) {
                case Kind::Move:
                    flush();
                    at = seg.points[0];
                    poly.push_back(at);
                    break;
                case Kind::Line:
                    at = seg.points[0];
                    poly.push_back(at);
                    break;
                case Kind::Quad:
                case Kind::Cubic: {
                    // The start is kept apart from the points pushed in the loop, because all
                    // eight steps evaluate the same curve from its beginning. At step 8, u is 0
                    // and the last point is exactly the curve's end.
                    const drawing::Point p0 = at;
                    for (int step = 1; step <= 8; ++step) {
                        const float t = step / 8.0f, u = 1 - t;
                        if (seg.kind == Kind::Quad) {
                            const auto& c = seg.points[0];
                            const auto& e = seg.points[1];
                            poly.push_back({u * u * p0.x + 2 * u * t * c.x + t * t * e.x,
                                            u * u * p0.y + 2 * u * t * c.y + t * t * e.y});
                        } else {
                            const auto& c1 = seg.points[0];
                            const auto& c2 = seg.points[1];
                            const auto& e = seg.points[2];
                            poly.push_back({u * u * u * p0.x + 3 * u * u * t * c1.x +
                                                3 * u * t * t * c2.x + t * t * t * e.x,
                                            u * u * u * p0.y + 3 * u * u * t * c1.y +
                                                3 * u * t * t * c2.y + t * t * t * e.y});
                        }
                    }
                    at = seg.points.back();
                    break;
                }
                // Nothing to add: paint_label joins the last point of a polygon back to its first.
                case Kind::Close:
                    break;
            }
        }
        flush();
    }
    return polygons;
}

// Non-zero fill, four sample rows per pixel with exact coverage along each row.
void paint_label(Band& band, const drawing::Label& label) {
    const auto polygons = flatten(label);
    if (polygons.empty())
        return;
    const MarkBounds b = mark_bounds(drawing::Ink(label));
    const int x0 = std::max(0, int(std::floor(b.x)));
    const int x1 = std::min(band.width - 1, int(std::ceil(b.x + b.width)));
    const int y0 = std::max(0, int(std::floor(b.y)) - band.top);
    const int y1 = std::min(band.rows - 1, int(std::ceil(b.y + b.height)) - band.top);
    if (x0 > x1 || y0 > y1)
        return;
    band.clear_coverage(x0, y0, x1, y1);
    struct Crossing {
        float x;
        int dir;
    };
    std::vector<Crossing> crossings;
    constexpr int kSamples = 4;
    for (int y = y0; y <= y1; ++y) {
        for (int s = 0; s < kSamples; ++s) {
            // Sample rows lie at 0.125, 0.375, 0.625 and 0.875 of the pixel's height, so each
            // carries a quarter of its coverage.
            const float sy = band.top + y + (s + 0.5f) / kSamples;
            crossings.clear();
            for (const auto& poly : polygons)
                for (size_t i = 0; i < poly.size(); ++i) {
                    const auto& a = poly[i];
                    const auto& c = poly[(i + 1) % poly.size()];
                    // The test is half-open, so a vertex shared by two edges that go on in the
                    // same direction counts once. Horizontal edges fail it too, which keeps c.y -
                    // a.y from being zero in the division.
                    if ((a.y <= sy) != (c.y <= sy))
                        crossings.push_back(
                            {a.x + (sy - a.y) * (c.x - a.x) / (c.y - a.y), c.y > a.y ? 1 : -1});
                }
            std::sort(crossings.begin(), crossings.end(),
                      [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                // The polygons of all outlines share this count. Two separate squares crossed at x
                // 5, 15, 25 and 35 give windings of -1, 0 and -1 for the three spans, so the
                // middle one is skipped and stays a gap.
                winding += crossings[i].dir;
                if (winding == 0)
                    continue;
                const float from = std::max(crossings[i].x, float(x0));
                const float to = std::min(crossings[i + 1].x, float(x1 + 1));
                // Both ends are clipped to the cleared rectangle first, so no pixel outside it is
                // touched. A span from 3.25 to 5.5 covers 0.75 of pixel 3, all of pixel 4 and half
                // of pixel 5.
                for (int x = int(std::floor(from)); x < to && x <= x1; ++x) {
                    const float covered = std::min(to, float(x + 1)) - std::max(from, float(x));
                    if (covered > 0)
                        band.coverage[y * band.width + x] += covered / kSamples;
                }
            }
        }
    }
    band.paint(label.color, x0, y0, x1, y1);
}

// A cheap test that spares a mark the painting work in bands it cannot reach. The margin matches
// the reach of paint_stroke; without it, the soft edge of a stroke ending near a border would be
// cut there.
bool meets_band(const drawing::Ink& ink, int top, int rows) {
    const MarkBounds b = mark_bounds(ink);
    const float margin = std::holds_alternative<drawing::StrokeInk>(ink)
                             ? std::get<drawing::StrokeInk>(ink).width / 2 + 1
                             : 1;
    return b.y + b.height + margin >= top && b.y - margin <= top + rows;
}

}  // namespace

Result<RenderedAnnotation> render_annotated_png(const AnnotationSnapshot& snapshot) {
    return render_annotated_png(snapshot, {});
}

Result<RenderedAnnotation> render_annotated_png(const AnnotationSnapshot& snapshot,
                                                const ExportMemory& memory) {
    // The label being typed is drawn as the mark it would become.
    Drawing private_drawing;
    // Work goes on in a separate Drawing, so the snapshot handed back with the image still
    // describes the marks and the draft as they were given.
    private_drawing.replace_marks(snapshot.marks);
    if (snapshot.draft) {
        auto label = ZTRY(text_mark_outlines(*snapshot.draft));
        // Fails when the draft names a mark that is not there, and the export then fails with that
        // error and gives no image without the label.
        ZTRY(private_drawing.set_text_mark(snapshot.draft->index, std::move(label)));
    }
    // Returns before decoding and before memory is asked, so a picture with nothing on it keeps
    // its exact bytes.
    if (private_drawing.marks().empty())
        return RenderedAnnotation{snapshot, snapshot.source};

    auto decoded = ZTRY(load_image_with_limits(snapshot.source.data()));
    const gui::ImageData& image = *decoded;
    const int width = image.width, height = image.height;
    std::vector<uint8_t> out;
    Band band;
    band.width = width;
    const int band_rows = std::min(height, kBandRows);
    // The output and the band are the export's only large buffers; running out of memory here
    // is a failure to report, not a reason to end the program.
    const size_t pixels = size_t(width) * size_t(height);
    // Four colour floats and one coverage float a pixel. An empty memory callback skips the
    // question and leaves the try block below to catch a failed allocation.
    const size_t band_bytes = size_t(width) * size_t(band_rows) * (4 + 1) * sizeof(float);
    if (memory && !memory(pixels * 4 + band_bytes))
        return Error(kCannotAllocateDrawing);
    try {
        out.resize(size_t(width) * size_t(height) * 4);
        band.rgba.assign(size_t(width) * band_rows * 4, 0.0f);
        band.coverage.assign(size_t(width) * band_rows, 0.0f);
    } catch (const std::bad_alloc&) {
        return Error(kCannotAllocateDrawing);
    }
    for (int top = 0; top < height; top += kBandRows) {
        band.top = top;
        band.rows = std::min(height - top, kBandRows);
        std::fill(band.rgba.begin(), band.rgba.end(), 0.0f);
        // List order is paint order, so later marks cover earlier ones in every band.
        for (const auto& mark : private_drawing.marks()) {
            if (!meets_band(*mark, top, band.rows))
                continue;
            if (const auto* stroke = std::get_if<drawing::StrokeInk>(mark.get()))
                paint_stroke(band, *stroke);
            else
                paint_label(band, std::get<drawing::Label>(*mark));
        }
        // The band over the source: straight B, G, R, A out.
        for (int y = 0; y < band.rows; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = (size_t(top + y) * width + x) * 4;
                const float* m = &band.rgba[(size_t(y) * width + x) * 4];
                const uint8_t* src = &image.bgra[i];
                uint8_t* dst = &out[i];
                const int ma = int(std::lround(m[3] * 255));
                // Keeps unmarked pixels exact, and keeps t from being zero: with ma at least 1, t
                // is at least 255 even over a transparent source.
                if (ma == 0) {
                    std::copy(src, src + 4, dst);
                    continue;
                }
                const int mc[3] = {int(std::lround(m[2] * 255)), int(std::lround(m[1] * 255)),
                                   int(std::lround(m[0] * 255))};  // B, G, R
                // The weights are scaled by 255 * 255, so k is the source's share and t the
                // resulting alpha. For ma 128 over opaque white, k is 32385 and t 65025; a channel
                // the mark leaves at 0 becomes 127 and the alpha 255. Dividing by t turns the
                // premultiplied sum back into a straight colour.
                const int k = (255 - ma) * src[3];
                const int t = k + 255 * ma;
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t(std::min(255, (t / 2 + k * src[c] + mc[c] * 65025) / t));
                dst[3] = uint8_t((t + 127) / 255);
            }
    }
    // The size cap is applied inside encode_png, once the compressed length is known.
    std::string png = ZTRY(encode_png(width, height, out));
    return RenderedAnnotation{snapshot,
                              agent::ImageAttachment::from_bytes("image/png", std::move(png))};
}

Result<std::vector<RenderedAnnotation>> render_annotated_attachments(
    const std::vector<AnnotationSnapshot>& snapshots) {
    std::vector<RenderedAnnotation> out;
    for (const auto& snapshot : snapshots)
        out.push_back(ZTRY(render_annotated_png(snapshot)));
    return out;
}

}  // namespace zephrin::image_preview

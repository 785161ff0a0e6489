#pragma once

// The marks of a drawing as vector paths over the picture, kept per mark from frame to frame. A
// pen stroke being drawn grows by a point at every pointer move; building every stroke's paths
// again at each of those frames would make a drawing of many marks slower the more it holds. So
// each mark keeps the paths it was last painted with, for the surface bounds they were built at:
// a repaint at the same place builds nothing, a stroke that grew builds only its last piece, and
// moving or resizing the surface builds every mark once. Main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "gui/core/color.h"
#include "gui/core/geometry.h"
#include "gui/scene/path.h"
#include "gui/scene/primitives.h"
#include "image_annotation/service_names.h"

namespace gui {
class Scene;
}

namespace zephrin::image_annotation {

// Strokes are cut into pieces of this many points (255 segments), neighbours sharing a point,
// so a growing stroke only rebuilds its last piece and no single path grows without bound.
inline constexpr size_t kStrokeChunkPoints = 256;

// A circle of radius `r` about `center` as one closed path; none when it cannot be built.
std::optional<gui::Path> circle_path(gui::Point<> center, float r);

// The filled outlines of a label over a surface at `origin` shown at `scale`, one path per outline
// that draws anything; the path builder's error when one cannot be built.
Result<std::vector<gui::Path>> build_label_paths(const drawing::Label& label, gui::Point<> origin,
                                                 float scale);

// The colour a mark's stored 0xRRGGBB ink is drawn in.
gui::Hsla ink_color(uint32_t rgb);

class MarkPaths {
public:
    struct Frame {
        // The label open in the text box, which the box shows instead.
        std::optional<size_t> hidden;
        // A rectangle being dragged: while it has no width or no height it is not drawn.
        bool rectangle_drag = false;
        gui::Bounds<> bounds;
        float picture_width = 0;
        // Device pixels per logical pixel of the window painted into. Above zero, the whole
        // pieces of a stroke are drawn once into one picture of the stroke's own, which grows by
        // each piece as it is finished and is painted in their place, so a frame strokes only the
        // piece still growing (the live tail); zero paints every piece as a path.
        float raster_scale = 0;
    };

    // Paints `marks` in order into `scene`; stops at a mark whose path cannot be built and gives
    // the builder's words (the marks before it stay painted).
    std::optional<std::string> paint(const drawing::Marks& marks, const Frame& frame,
                                     gui::Scene& scene);

    // Paths built since this cache was made: a measure of the work a frame did.
    uint64_t paths_built() const { return built_; }
    // Pieces drawn into pixels since this cache was made, and the bytes of the pictures the last
    // frame painted.
    uint64_t pieces_rastered() const { return rastered_; }
    size_t raster_bytes() const { return raster_bytes_; }

    // The strokes' pictures hold at most this many bytes; pieces beyond it are painted as paths,
    // so a drawing of many long strokes cannot hold a window's worth of pixels per stroke.
    static constexpr size_t kRasterBudget = size_t(64) << 20;

private:
    // The whole pieces of a stroke drawn into pixels: their coverage on the device pixel grid
    // (left, top, width, height in device pixels), and the premultiplied picture made of it,
    // painted at `bounds` (logical).
    struct Layer {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<uint8_t> coverage;
        std::shared_ptr<const gui::ImageData> image;
        gui::Bounds<> bounds;
        size_t pieces = 0;
        float scale = 0;
    };
    struct Entry {
        // Not an owner: holding the mark would make the pen copy its stroke before every point.
        std::weak_ptr<const drawing::Ink> mark;
        gui::Bounds<> bounds;
        std::vector<gui::Path> paths;
        // The stroke's whole pieces as pixels, while they are drawn that way.
        Layer layer;
        // The points of a stroke's last piece while it is shorter than a whole piece: a growing
        // stroke or a dragged rectangle changes them in place.
        std::vector<drawing::Point> open_piece;
        // A label's paths are built (a label may have none that draw anything).
        bool labels_built = false;
    };

    std::optional<std::string> paint_stroke(Entry& entry, const drawing::StrokeInk& stroke,
                                            const Frame& frame, gui::Scene& scene);
    // Draws whole pieces `layer.pieces` .. `pieces` - 1 into the stroke's layer; false when the
    // grown picture would not fit the budget (the pieces are then painted as paths).
    bool extend_layer(Layer& layer, const drawing::StrokeInk& stroke, size_t pieces,
                      const Frame& frame, float scale);

    std::unordered_map<const drawing::Ink*, Entry> entries_;
    uint64_t built_ = 0;
    uint64_t rastered_ = 0;
    // Bytes of the kept pictures painted in the last frame, and so far in this one.
    size_t raster_bytes_ = 0;
    size_t frame_bytes_ = 0;
};

}  // namespace zephrin::image_annotation

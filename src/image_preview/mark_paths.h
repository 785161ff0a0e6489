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
#include "gui/core/geometry.h"
#include "gui/scene/path.h"
#include "image_preview/annotation.h"

namespace gui {
class Scene;
}

namespace zephrin::image_preview {

// Strokes are cut into pieces of this many points (255 segments), neighbours sharing a point,
// so a growing stroke only rebuilds its last piece and no single path grows without bound.
inline constexpr size_t kStrokeChunkPoints = 256;

// A circle of radius `r` about `center` as one closed path; none when it cannot be built.
std::optional<gui::Path> circle_path(gui::Point<> center, float r);

// The filled outlines of a label over a surface at `origin` shown at `scale`, one path per outline
// that draws anything; the path builder's error when one cannot be built.
Result<std::vector<gui::Path>> build_label_paths(const drawing::Label& label, gui::Point<> origin,
                                                 float scale);

class MarkPaths {
public:
    struct Frame {
        // The label open in the text box, which the box shows instead.
        std::optional<size_t> hidden;
        // A rectangle being dragged: while it has no width or no height it is not drawn.
        bool rectangle_drag = false;
        gui::Bounds<> bounds;
        float picture_width = 0;
    };

    // Paints `marks` in order into `scene`; stops at a mark whose path cannot be built and gives
    // the builder's words (the marks before it stay painted).
    std::optional<std::string> paint(const drawing::Marks& marks, const Frame& frame,
                                     gui::Scene& scene);

    // Paths built since this cache was made: a measure of the work a frame did.
    uint64_t paths_built() const { return built_; }

private:
    struct Entry {
        // Not an owner: holding the mark would make the pen copy its stroke before every point.
        std::weak_ptr<const drawing::Ink> mark;
        gui::Bounds<> bounds;
        std::vector<gui::Path> paths;
        // The points of a stroke's last piece while it is shorter than a whole piece: a growing
        // stroke or a dragged rectangle changes them in place.
        std::vector<drawing::Point> open_piece;
        // A label's paths are built (a label may have none that draw anything).
        bool labels_built = false;
    };

    std::optional<std::string> paint_stroke(Entry& entry, const drawing::StrokeInk& stroke,
                                            const Frame& frame, gui::Scene& scene);

    std::unordered_map<const drawing::Ink*, Entry> entries_;
    uint64_t built_ = 0;
};

}  // namespace zephrin::image_preview

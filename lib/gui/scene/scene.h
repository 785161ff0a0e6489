#pragma once

// A frame's display list: primitives in paint order, each tagged with its layer priority and the
// content mask in force when it was pushed. Elements push primitives during paint; `finish` puts
// them in final order (by priority, then by push order) for the renderer.

#include <optional>
#include <vector>

#include "gui/scene/primitives.h"

namespace gui {

class Scene {
public:
    void clear();

    // Clips what follows to `bounds`, intersected with any mask already pushed.
    void push_content_mask(Bounds<> bounds);
    void pop_content_mask();
    std::optional<ContentMask> content_mask() const;

    // Primitives pushed while a layer is open paint above every primitive of a lower priority,
    // whatever the push order. Deferred overlays use this.
    void push_layer(int priority);
    void pop_layer();

    void insert(PrimitiveKind primitive);
    void paint_quad(Quad quad) { insert(std::move(quad)); }
    void paint_shadow(Shadow shadow) { insert(std::move(shadow)); }
    void paint_backdrop_blur(BackdropBlur blur) { insert(std::move(blur)); }
    void paint_path(PathPrimitive path) { insert(std::move(path)); }
    void paint_glyphs(GlyphRun run) { insert(std::move(run)); }
    void paint_underline(Underline underline) { insert(std::move(underline)); }
    void paint_strikethrough(Strikethrough strike) { insert(std::move(strike)); }
    void paint_image(ImagePrimitive image) { insert(std::move(image)); }
    void paint_svg(MonochromeSvg svg) { insert(std::move(svg)); }

    // Sorts into paint order. Pushing after `finish` is allowed; call it again before rendering.
    void finish();

    const std::vector<Primitive>& primitives() const { return primitives_; }
    size_t size() const { return primitives_.size(); }

    friend bool operator==(const Scene& a, const Scene& b) {
        return a.primitives_ == b.primitives_;
    }

private:
    std::vector<Primitive> primitives_;
    std::vector<ContentMask> masks_;
    std::vector<int> layers_;
};

}  // namespace gui

#pragma once

// The paint primitives a frame is made of. Plain data in logical pixels: a renderer turns them into
// pixels, tests compare them as values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/core/color.h"
#include "gui/core/geometry.h"
#include "gui/scene/path.h"

namespace gui {

// Clips everything painted while it is pushed. Nested masks intersect.
struct ContentMask {
    Bounds<> bounds;
    friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

// One colour stop of a gradient; `position` runs 0..1 along the gradient line.
struct ColorStop {
    Hsla color;
    float position{};
    friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// A linear gradient across the painted bounds. `angle` is in degrees, CSS-style: 0 runs bottom to
// top, 90 left to right, 180 top to bottom.
struct LinearGradient {
    float angle{180};
    ColorStop from;
    ColorStop to;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

// The fill of a quad: a solid colour or a linear gradient.
using Background = std::variant<Hsla, LinearGradient>;

struct Quad {
    Bounds<> bounds;
    Corners<> corner_radii;
    Background background{transparent_black()};
    Edges<> border_widths;
    Hsla border_color{transparent_black()};
    friend bool operator==(const Quad&, const Quad&) = default;
};

// A blurred shadow cast by a rounded rectangle. A negative spread shrinks the casting shape.
struct Shadow {
    Bounds<> bounds;
    Corners<> corner_radii;
    Point<> offset;
    float blur_radius{};
    float spread_radius{};
    Hsla color{black()};
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Blurs what is already painted under a rounded rectangle (frosted glass).
struct BackdropBlur {
    Bounds<> bounds;
    Corners<> corner_radii;
    float radius{};
    friend bool operator==(const BackdropBlur&, const BackdropBlur&) = default;
};

enum class LineCap { Butt, Round };
enum class LineJoin { Round, Miter };

struct PathFill {
    Hsla color;
    friend bool operator==(const PathFill&, const PathFill&) = default;
};

struct PathStroke {
    Hsla color;
    float width{1};
    LineCap cap{LineCap::Butt};
    LineJoin join{LineJoin::Round};
    float miter_limit{4};
    friend bool operator==(const PathStroke&, const PathStroke&) = default;
};

// A path filled (non-zero winding) or stroked.
struct PathPrimitive {
    Path path;
    std::variant<PathFill, PathStroke> paint{PathFill{}};
    friend bool operator==(const PathPrimitive&, const PathPrimitive&) = default;
};

using FontId = uint32_t;
using GlyphId = uint32_t;

// A glyph placed at its baseline origin, in window coordinates.
struct PositionedGlyph {
    GlyphId id{};
    Point<> position;
    friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// A band sweeping across glyphs, in window coordinates: glyphs under it are tinted toward
// `color`, most at the band's middle, not at all at its edges.
struct GlyphShimmer {
    float band_start{};
    float band_width{};
    Hsla color;
    friend bool operator==(const GlyphShimmer&, const GlyphShimmer&) = default;
};

// Glyphs of one concrete font face (after fallback), in one colour, optionally out of focus by
// `blur_radius` pixels and swept by a shimmer.
struct GlyphRun {
    FontId font{};
    float font_size{};
    std::vector<PositionedGlyph> glyphs;
    Hsla color;
    float blur_radius{};
    std::optional<GlyphShimmer> shimmer;
    friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

// A line under (or, as a strike-through, across) text. `origin` is the line's top-left corner.
struct Underline {
    Point<> origin;
    float width{};
    float thickness{1};
    Hsla color;
    bool wavy{false};
    friend bool operator==(const Underline&, const Underline&) = default;
};

struct Strikethrough {
    Point<> origin;
    float width{};
    float thickness{1};
    Hsla color;
    friend bool operator==(const Strikethrough&, const Strikethrough&) = default;
};

// A decoded raster image: 8-bit BGRA, rows top-down, with straight alpha unless `premultiplied`.
// The id is unique in the process, so renderers may cache by it. Renderers draw premultiplied
// pixels: an image made that way (or one that is opaque) is drawn from its own bytes, any other
// is converted once into a copy as large as itself.
struct ImageData {
    uint64_t id{};
    int width{};
    int height{};
    std::vector<uint8_t> bgra;
    bool premultiplied{false};

    static std::shared_ptr<const ImageData> from_bgra(int width, int height,
                                                      std::vector<uint8_t> bgra);
    // Each colour channel already multiplied by the pixel's alpha (and never above it).
    static std::shared_ptr<const ImageData> from_premultiplied_bgra(int width, int height,
                                                                    std::vector<uint8_t> bgra);
};

struct ImagePrimitive {
    Bounds<> bounds;
    Corners<> corner_radii;
    bool grayscale{false};
    std::shared_ptr<const ImageData> image;
    friend bool operator==(const ImagePrimitive& a, const ImagePrimitive& b) {
        return a.bounds == b.bounds && a.corner_radii == b.corner_radii &&
               a.grayscale == b.grayscale &&
               (a.image ? a.image->id : 0) == (b.image ? b.image->id : 0);
    }
};

// SVG source bytes with a process-unique id; renderers cache rasterisations by (id, size, colour).
struct SvgData {
    uint64_t id{};
    std::string bytes;

    static std::shared_ptr<const SvgData> from_bytes(std::string bytes);
};

// A monochrome icon: the SVG's coverage painted in one colour.
struct MonochromeSvg {
    Bounds<> bounds;
    Hsla color;
    std::shared_ptr<const SvgData> svg;
    // Clockwise turn about the centre of `bounds`, in radians.
    float rotation{0};
    friend bool operator==(const MonochromeSvg& a, const MonochromeSvg& b) {
        return a.bounds == b.bounds && a.color == b.color && a.rotation == b.rotation &&
               (a.svg ? a.svg->id : 0) == (b.svg ? b.svg->id : 0);
    }
};

using PrimitiveKind = std::variant<Quad, Shadow, BackdropBlur, PathPrimitive, GlyphRun, Underline,
                                   Strikethrough, ImagePrimitive, MonochromeSvg>;

// A primitive with where it sits: its layer (deferred priority; higher paints later) and the
// content mask in force when it was pushed.
struct Primitive {
    PrimitiveKind kind;
    int priority{0};
    std::optional<ContentMask> mask;
    friend bool operator==(const Primitive&, const Primitive&) = default;
};

std::ostream& operator<<(std::ostream& os, const Primitive& p);

}  // namespace gui

/*
 * Declares childless elements that draw one thing in the box layout gives them: an icon, an image,
 * or whatever a callback paints. Their setters work only on rvalues and return the same object, so
 * a chain starts at the factory's temporary, and a named element needs std::move. The result of a
 * chain is a reference to that temporary and has to be used or moved into a value within the same
 * expression.
 */
#pragma once

// Monochrome icons from the asset source, painted as a mask in one colour (the current text
// colour unless given).

#include <optional>
#include <string>

#include "gui/core/asset_source.h"
#include "gui/element/element.h"
#include "gui/element/style.h"

namespace gui {

// The application's assets, installed once at start-up.
struct AssetSourceGlobal {
    // May be null; svg_asset then treats each path it has not cached as having no asset.
    std::shared_ptr<const AssetSource> source;
};

class Svg final : public Element {
public:
    Svg&& path(std::string p) && {
        path_ = std::move(p);
        return std::move(*this);
    }
    // Sets both sides to the same length. A later w or h changes one side and keeps the other.
    Svg&& size(DefiniteLength l) && {
        layout_.size = {length(l), length(l)};
        return std::move(*this);
    }
    Svg&& w(DefiniteLength l) && {
        layout_.size.width = length(l);
        return std::move(*this);
    }
    Svg&& h(DefiniteLength l) && {
        layout_.size.height = length(l);
        return std::move(*this);
    }
    Svg&& color(Hsla c) && {
        color_ = c;
        return std::move(*this);
    }
    // With a shrink factor of 0 the icon keeps its size when a flex row runs out of room.
    Svg&& flex_none() && {
        layout_.flex_shrink = 0;
        return std::move(*this);
    }
    // Turns the glyph clockwise about its centre, in radians.
    Svg&& rotate(float radians) && {
        rotation_ = radians;
        return std::move(*this);
    }
    // Replaces the whole layout, including what size, w, h and flex_none set earlier in the chain,
    // so it belongs before them.
    Svg&& layout(LayoutStyle style) && {
        layout_ = std::move(style);
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "svg " + path_; }

private:
    std::string path_;
    LayoutStyle layout_;
    // When unset, the window's current text colour is read at paint time, so the icon follows
    // state changes of the text around it.
    std::optional<Hsla> color_;
    float rotation_{0};
};

inline Svg svg() {
    return Svg();
}

// Bytes of an SVG asset as scene data, with a stable id per path so renderers cache it.
std::shared_ptr<const SvgData> svg_asset(App& app, const std::string& path);

// The image may be null: the element still takes the box its layout asks for and paints nothing.
// The corner radius is kept as a length and turned into pixels at paint, when the rem size is
// known.
class Img final : public Element {
public:
    explicit Img(std::shared_ptr<const ImageData> image) : image_(std::move(image)) {}
    Img&& size(DefiniteLength l) && {
        layout_.size = {length(l), length(l)};
        return std::move(*this);
    }
    Img&& w(DefiniteLength l) && {
        layout_.size.width = length(l);
        return std::move(*this);
    }
    Img&& h(DefiniteLength l) && {
        layout_.size.height = length(l);
        return std::move(*this);
    }
    Img&& rounded(AbsoluteLength r) && {
        radius_ = r;
        return std::move(*this);
    }
    Img&& grayscale(bool g = true) && {
        grayscale_ = g;
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "img"; }

private:
    std::shared_ptr<const ImageData> image_;
    LayoutStyle layout_;
    AbsoluteLength radius_{};
    bool grayscale_{false};
};

inline Img img(std::shared_ptr<const ImageData> image) {
    return Img(std::move(image));
}

// A paint-only element: callbacks get the bounds in prepaint and paint.
class Canvas final : public Element {
public:
    using PrepaintFn = std::function<void(Bounds<>, Window&, App&)>;
    using PaintFn = std::function<void(Bounds<>, Window&, App&)>;
    Canvas(PrepaintFn prepaint, PaintFn paint)
        : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}
    // Overwrites the layout as a whole, so size_full and absolute_fill must come after it to have
    // an effect.
    Canvas&& style(LayoutStyle s) && {
        layout_ = std::move(s);
        return std::move(*this);
    }
    Canvas&& size_full() && {
        layout_.size = {length(fraction(1)), length(fraction(1))};
        return std::move(*this);
    }
    // Zero insets on all four sides stretch the canvas over its containing box, and the absolute
    // position keeps it from taking space among its siblings.
    Canvas&& absolute_fill() && {
        layout_.position = Position::Absolute;
        layout_.inset = Edges<Length>::all(length(px(0)));
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<> bounds, Window& window, App& app) override;
    void paint(Bounds<> bounds, Window& window, App& app) override;
    std::string debug_name() const override { return "canvas"; }

private:
    // Either callback may be empty. Nothing is passed from this one to the paint callback, so what
    // it computes for painting has to live in state both of them capture.
    PrepaintFn prepaint_;
    PaintFn paint_;
    LayoutStyle layout_;
};

inline Canvas canvas(Canvas::PrepaintFn prepaint, Canvas::PaintFn paint) {
    return Canvas(std::move(prepaint), std::move(paint));
}

}  // namespace gui

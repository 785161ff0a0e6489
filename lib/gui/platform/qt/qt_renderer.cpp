#include "gui/platform/qt/qt_renderer.h"

#include <QGlyphRun>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "gui/platform/qt/blur.h"
#include "gui/platform/qt/qt_text_system.h"

namespace gui {
namespace {

QColor to_qcolor(Hsla c) {
    Rgba r = c.to_rgba();
    return QColor::fromRgbF(std::clamp(r.r, 0.f, 1.f), std::clamp(r.g, 0.f, 1.f),
                            std::clamp(r.b, 0.f, 1.f), std::clamp(r.a, 0.f, 1.f));
}

QRectF to_qrect(const Bounds<>& b) {
    return {b.origin.x, b.origin.y, b.size.width, b.size.height};
}

// Radii larger than the box are scaled down together, as browsers do, so opposite corners never
// overlap.
Corners<> fit_radii(Corners<> r, Size<> size) {
    r.top_left = std::max(0.f, r.top_left);
    r.top_right = std::max(0.f, r.top_right);
    r.bottom_right = std::max(0.f, r.bottom_right);
    r.bottom_left = std::max(0.f, r.bottom_left);
    float f = 1.f;
    auto limit = [&](float sum, float side) {
        if (sum > side && sum > 0)
            f = std::min(f, side / sum);
    };
    limit(r.top_left + r.top_right, size.width);
    limit(r.bottom_left + r.bottom_right, size.width);
    limit(r.top_left + r.bottom_left, size.height);
    limit(r.top_right + r.bottom_right, size.height);
    if (f < 1.f)
        r = {r.top_left * f, r.top_right * f, r.bottom_right * f, r.bottom_left * f};
    return r;
}

QPainterPath rounded_rect(const Bounds<>& b, Corners<> radii) {
    QPainterPath path;
    if (b.size.empty())
        return path;
    Corners<> r = fit_radii(radii, b.size);
    float l = b.left(), t = b.top(), rt = b.right(), bt = b.bottom();
    if (r == Corners<>{}) {
        path.addRect(to_qrect(b));
        return path;
    }
    path.moveTo(l + r.top_left, t);
    path.lineTo(rt - r.top_right, t);
    if (r.top_right > 0)
        path.arcTo(rt - 2 * r.top_right, t, 2 * r.top_right, 2 * r.top_right, 90, -90);
    path.lineTo(rt, bt - r.bottom_right);
    if (r.bottom_right > 0)
        path.arcTo(rt - 2 * r.bottom_right, bt - 2 * r.bottom_right, 2 * r.bottom_right,
                   2 * r.bottom_right, 0, -90);
    path.lineTo(l + r.bottom_left, bt);
    if (r.bottom_left > 0)
        path.arcTo(l, bt - 2 * r.bottom_left, 2 * r.bottom_left, 2 * r.bottom_left, 270, -90);
    path.lineTo(l, t + r.top_left);
    if (r.top_left > 0)
        path.arcTo(l, t, 2 * r.top_left, 2 * r.top_left, 180, -90);
    path.closeSubpath();
    return path;
}

QBrush background_brush(const Background& bg, const Bounds<>& b) {
    if (auto* solid = std::get_if<Hsla>(&bg))
        return QBrush(to_qcolor(*solid));
    const auto& g = std::get<LinearGradient>(bg);
    // CSS angles: 0deg points up, growing clockwise. The gradient line passes through the centre
    // and is long enough that the corners get the end colours.
    float rad = g.angle * float(M_PI) / 180.f;
    float dx = std::sin(rad), dy = -std::cos(rad);
    float half = (std::abs(b.size.width * dx) + std::abs(b.size.height * dy)) / 2;
    Point<> c = b.center();
    QLinearGradient lg(c.x - dx * half, c.y - dy * half, c.x + dx * half, c.y + dy * half);
    lg.setColorAt(std::clamp(g.from.position, 0.f, 1.f), to_qcolor(g.from.color));
    lg.setColorAt(std::clamp(g.to.position, 0.f, 1.f), to_qcolor(g.to.color));
    return QBrush(lg);
}

QPainterPath to_qpath(const Path& path) {
    QPainterPath q;
    q.setFillRule(Qt::WindingFill);
    for (const auto& c : path.commands()) {
        const auto& p = c.points;
        switch (c.verb) {
            case PathVerb::MoveTo:
                q.moveTo(p[0].x, p[0].y);
                break;
            case PathVerb::LineTo:
                q.lineTo(p[0].x, p[0].y);
                break;
            case PathVerb::QuadTo:
                q.quadTo(p[0].x, p[0].y, p[1].x, p[1].y);
                break;
            case PathVerb::CubicTo:
                q.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case PathVerb::Close:
                q.closeSubpath();
                break;
        }
    }
    return q;
}

struct ShadowKey {
    int width, height;
    int radii[4];
    int blur;
    uint32_t color;
    auto tie() const {
        return std::tie(width, height, radii[0], radii[1], radii[2], radii[3], blur, color);
    }
    bool operator<(const ShadowKey& o) const { return tie() < o.tie(); }
};

struct SvgKey {
    uint64_t id;
    int width, height;
    uint32_t color;
    auto tie() const { return std::tie(id, width, height, color); }
    bool operator<(const SvgKey& o) const { return tie() < o.tie(); }
};

template <typename V>
struct Cached {
    V value;
    uint64_t last_frame{};
};

// Keeps entries used in this frame or the one before.
template <typename Map>
void evict_stale(Map& map, uint64_t frame) {
    for (auto it = map.begin(); it != map.end();) {
        if (it->second.last_frame + 1 < frame)
            it = map.erase(it);
        else
            ++it;
    }
}

// An image as the painter draws it: premultiplied pixels, borrowed from the image's own bytes
// where they already are, else a converted copy; the greyscale rendition made when first asked.
struct DrawnImage {
    std::shared_ptr<const ImageData> source;  // keeps borrowed bytes alive
    QImage colour;
    bool colour_copied{false};
    QImage grey;
};

bool is_opaque(const ImageData& data) {
    // Two pixels at a time, and the alpha bytes of a whole run of them gathered before one test:
    // a photograph's every pixel is looked at before its first frame.
    const uint8_t* bytes = data.bgra.data();
    const size_t size = data.bgra.size();
    constexpr uint64_t kAlpha = 0xFF000000FF000000ull;
    size_t i = 0;
    while (i + 8 * 64 <= size) {
        uint64_t all = kAlpha;
        for (size_t k = 0; k < 64; ++k, i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            all &= w;
        }
        if ((all & kAlpha) != kAlpha)
            return false;
    }
    for (i += 3; i < size; i += 4) {
        if (bytes[i] != 255)
            return false;
    }
    return true;
}

DrawnImage prepare_image(const std::shared_ptr<const ImageData>& data) {
    DrawnImage drawn{data, {}, false, {}};
    // Format_ARGB32 is B, G, R, A in memory on little-endian machines: the image's own layout.
    // An opaque pixel is the same straight or premultiplied.
    const uchar* bytes = data->bgra.data();
    if (data->premultiplied || is_opaque(*data)) {
        drawn.colour = QImage(bytes, data->width, data->height, data->width * 4,
                              QImage::Format_ARGB32_Premultiplied);
    } else {
        drawn.colour =
            QImage(bytes, data->width, data->height, data->width * 4, QImage::Format_ARGB32)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        drawn.colour_copied = true;
    }
    return drawn;
}

int quantise(float v) {
    return int(std::lround(v * 4));
}

// A backdrop blur's last work: the pixels it read at this place and what it made of them. When
// what lies under the glass is unchanged, or changed in a few places (a caret blinks or a key is
// typed next to a pane header), the blur is not computed again, or only around the changes.
struct BlurKey {
    int x, y, w, h;
    float sigma;
    auto tie() const { return std::tie(x, y, w, h, sigma); }
    bool operator<(const BlurKey& o) const { return tie() < o.tie(); }
};
struct BlurredPatch {
    QImage read;
    QImage blurred;
};

}  // namespace

struct QtRenderer::Impl {
    const QtTextSystem* text_system{nullptr};
    QImage buffer;            // render()'s own
    QImage* target{nullptr};  // what this frame is drawn into
    uint64_t frame{0};
    float scale{1};
    std::map<ShadowKey, Cached<QImage>> shadows;
    std::map<SvgKey, Cached<QImage>> svgs;
    std::unordered_map<uint64_t, Cached<DrawnImage>> images;
    std::map<BlurKey, Cached<BlurredPatch>> blurs;
    size_t blurs_computed{0};
    // The device pixels render_region_into draws again; outside them the target holds the last
    // frame, glass and all, so a blur takes what it read there last time.
    std::optional<QRect> redrawn;

    void draw(QPainter& p, const Primitive& prim);
    void draw_quad(QPainter& p, const Quad& q);
    void draw_shadow(QPainter& p, const Shadow& s);
    void draw_backdrop_blur(QPainter& p, const BackdropBlur& b,
                            const std::optional<ContentMask>& mask);
    void draw_path(QPainter& p, const PathPrimitive& path);
    void draw_glyphs(QPainter& p, const GlyphRun& run);
    void draw_underline(QPainter& p, const Underline& u);
    void draw_image(QPainter& p, const ImagePrimitive& image);
    void draw_svg(QPainter& p, const MonochromeSvg& svg);
};

QtRenderer::QtRenderer(const QtTextSystem* text_system) : impl_(std::make_unique<Impl>()) {
    impl_->text_system = text_system;
}

QtRenderer::~QtRenderer() = default;

void QtRenderer::render(const Scene& scene, Size<int> device_size, float scale_factor,
                        Hsla clear_color) {
    auto& d = *impl_;
    int w = std::max(1, device_size.width), h = std::max(1, device_size.height);
    if (d.buffer.width() != w || d.buffer.height() != h)
        d.buffer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    render_into(d.buffer, scene, scale_factor, clear_color);
}

namespace {

// Paints into a picture the renderer keeps. A QImage holds on to the paint engine it was first
// painted with, and that engine's buffers (rasteriser, stroker, clip), for as long as the image
// lives; a kept picture is painted once, so it is painted through a second image over the same
// pixels, which takes its engine with it when it goes.
template <typename Paint>
void paint_kept(QImage& kept, Paint&& paint) {
    QImage canvas(kept.bits(), kept.width(), kept.height(), kept.bytesPerLine(), kept.format());
    QPainter painter(&canvas);
    paint(painter);
}

// Quads that paint nothing (no fill, no visible border), as elements without a background push.
bool paints_nothing(const Primitive& prim) {
    const Quad* q = std::get_if<Quad>(&prim.kind);
    if (!q)
        return false;
    const Hsla* fill = std::get_if<Hsla>(&q->background);
    return fill && fill->is_transparent() &&
           (q->border_color.is_transparent() || q->border_widths == Edges<>{});
}

// The position of the scene's first visible primitive when it is an opaque, square-cornered,
// borderless rectangle over the whole target (a window's or a pane's background): filling the
// target with its colour does the clear and that rectangle's own fill in one pass.
std::optional<size_t> covering_quad(const Scene& scene, const QImage& target,
                                    float device_per_logical) {
    const auto& primitives = scene.primitives();
    size_t first = 0;
    while (first < primitives.size() && paints_nothing(primitives[first]))
        ++first;
    if (first == primitives.size() || device_per_logical <= 0)
        return std::nullopt;
    const Quad* q = std::get_if<Quad>(&primitives[first].kind);
    if (!q || q->corner_radii != Corners<>{})
        return std::nullopt;
    const Hsla* color = std::get_if<Hsla>(&q->background);
    if (!color || color->a < 1.f)
        return std::nullopt;
    if (!q->border_color.is_transparent() && q->border_widths != Edges<>{})
        return std::nullopt;
    const float width = float(target.width()) / device_per_logical;
    const float height = float(target.height()) / device_per_logical;
    auto covers = [&](const Bounds<>& b) {
        return b.origin.x <= 0 && b.origin.y <= 0 && b.origin.x + b.size.width >= width &&
               b.origin.y + b.size.height >= height;
    };
    if (!covers(q->bounds))
        return std::nullopt;
    if (primitives[first].mask && !covers(primitives[first].mask->bounds))
        return std::nullopt;
    return first;
}

}  // namespace

void QtRenderer::render_into(QImage& target, const Scene& scene, float scale_factor,
                             Hsla clear_color) {
    auto& d = *impl_;
    ++d.frame;
    d.scale = scale_factor > 0 ? scale_factor : 1.f;
    d.target = &target;
    const std::optional<size_t> cover = covering_quad(scene, target, d.scale);
    target.fill(
        to_qcolor(cover ? std::get<Hsla>(std::get<Quad>(scene.primitives()[*cover].kind).background)
                        : clear_color));
    {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        // A target that carries its own pixel ratio (a window's backing store) already scales
        // what is painted on it by that much.
        p.scale(d.scale / float(target.devicePixelRatio()),
                d.scale / float(target.devicePixelRatio()));
        // What comes before the covering rectangle paints nothing, and the fill drew the rectangle.
        const size_t start = cover ? *cover + 1 : 0;
        for (size_t i = start; i < scene.primitives().size(); ++i) {
            const Primitive& prim = scene.primitives()[i];
            p.save();
            if (prim.mask)
                p.setClipRect(to_qrect(prim.mask->bounds), Qt::IntersectClip);
            d.draw(p, prim);
            p.restore();
        }
    }
    d.target = nullptr;
    evict_stale(d.shadows, d.frame);
    evict_stale(d.svgs, d.frame);
    evict_stale(d.images, d.frame);
    evict_stale(d.blurs, d.frame);
}

namespace {

// What a primitive may paint, in logical pixels: generous where the exact extent is costly to
// know (glyph outlines, antialiased edges), never short of it.
Bounds<> painted_extent(const Primitive& prim) {
    Bounds<> b = std::visit(
        [](const auto& k) -> Bounds<> {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, Quad> || std::is_same_v<T, ImagePrimitive> ||
                          std::is_same_v<T, BackdropBlur>) {
                return k.bounds.dilate(1);
            } else if constexpr (std::is_same_v<T, Shadow>) {
                // As the shadow is rasterised: the blur spreads 1.5 radii (plus a pixel) beyond
                // the shape, which is placed on whole device pixels.
                return k.bounds.offset(k.offset).dilate(k.spread_radius +
                                                        std::max(0.f, k.blur_radius) * 1.5f + 3);
            } else if constexpr (std::is_same_v<T, PathPrimitive>) {
                float reach = 1;
                if (const auto* stroke = std::get_if<PathStroke>(&k.paint))
                    reach += stroke->width / 2 * std::max(1.f, stroke->miter_limit);
                return k.path.bounds().dilate(reach);
            } else if constexpr (std::is_same_v<T, GlyphRun>) {
                if (k.glyphs.empty())
                    return {};
                float l = k.glyphs.front().position.x, r = l, t = k.glyphs.front().position.y,
                      bt = t;
                for (const auto& g : k.glyphs) {
                    l = std::min(l, g.position.x);
                    r = std::max(r, g.position.x);
                    t = std::min(t, g.position.y);
                    bt = std::max(bt, g.position.y);
                }
                // Glyphs start at their origin on the baseline; a few overhang it or are wide.
                const float em = std::max(1.f, k.font_size);
                Bounds<> run =
                    Bounds<>::from_corners({l - 2 * em, t - 2 * em}, {r + 4 * em, bt + em});
                return run.dilate(std::max(0.f, k.blur_radius) * 1.5f + 2);
            } else if constexpr (std::is_same_v<T, Underline>) {
                const float wave = k.wavy ? 3 * k.thickness : 0;
                return Bounds<>{k.origin, {k.width, k.thickness}}.dilate(wave + 2);
            } else if constexpr (std::is_same_v<T, Strikethrough>) {
                return Bounds<>{k.origin, {k.width, k.thickness}}.dilate(2);
            } else {
                static_assert(std::is_same_v<T, MonochromeSvg>);
                if (k.rotation == 0)
                    return k.bounds.dilate(1);
                // Turned about its centre: within the circle through its corners.
                const float half = std::hypot(k.bounds.size.width, k.bounds.size.height) / 2;
                const Point<> c = k.bounds.center();
                return Bounds<>{{c.x - half, c.y - half}, {2 * half, 2 * half}}.dilate(1);
            }
        },
        prim.kind);
    if (prim.mask)
        b = b.intersect(prim.mask->bounds.dilate(1));
    return b;
}

Bounds<> join(const std::optional<Bounds<>>& a, const Bounds<>& b) {
    if (b.size.width <= 0 || b.size.height <= 0)
        return a.value_or(Bounds<>{});
    if (!a)
        return b;
    return Bounds<>::from_corners(
        {std::min(a->left(), b.left()), std::min(a->top(), b.top())},
        {std::max(a->right(), b.right()), std::max(a->bottom(), b.bottom())});
}

}  // namespace

namespace {

// How far a mismatch looks ahead on either side for the primitive the other side continues with:
// a run that came or went within it is found (a glyph run split in two, a caret that appeared).
constexpr size_t kResyncLookahead = 8;
// Mismatches in a row after which the rest counts as changed: a frame that changed all over (a
// scroll) costs no more than a few comparisons per primitive.
constexpr size_t kMismatchBudget = 64;
// Up to this many primitives left at the end of one list are placed each on its own.
constexpr size_t kLeftoversApart = 256;

// How far a changed pixel reaches through a backdrop blur, in logical pixels: as far as
// draw_backdrop_blur reads around the glass.
float blur_reach(const BackdropBlur& blur) {
    return blur.radius * 1.5f + 2;
}

// The pixels a backdrop blur reads, in logical pixels: its shape within its mask, with the margin
// draw_backdrop_blur reads around it (and a pixel for the rounding to device pixels). Empty when
// it draws nothing.
Bounds<> blur_reads(const BackdropBlur& blur, const std::optional<ContentMask>& mask) {
    if (blur.bounds.size.empty() || blur.radius <= 0)
        return {};
    Bounds<> shape = blur.bounds;
    if (mask)
        shape = shape.intersect(mask->bounds);
    if (shape.size.empty())
        return {};
    return shape.dilate(blur_reach(blur));
}

bool covers(const Bounds<>& outer, const Bounds<>& inner) {
    return outer.left() <= inner.left() && outer.top() <= inner.top() &&
           outer.right() >= inner.right() && outer.bottom() >= inner.bottom();
}

}  // namespace

namespace {

// Two changed areas are drawn as one when the rectangle around both adds no more than this
// share of itself to what they cover: lines of text one under the other, a caret beside its
// line. A wide header and a tall thin guide crossing it stay two.
constexpr float kDamageJoinWaste = 1.f / 8;

float area(const Bounds<>& b) {
    return b.size.empty() ? 0 : b.size.width * b.size.height;
}

// What the rectangle around `a` and `b` covers that neither does.
float waste_of_joining(const Bounds<>& a, const Bounds<>& b) {
    return area(join(a, b)) - area(a) - area(b) + area(a.intersect(b));
}

// A few rectangles that together hold every area added to them. Each one that reaches what a
// blur reads holds all the blur reads (the caller grows them so), so each can be drawn again on
// its own over the old frame, in any order, overlapping or not: inside it, every pixel and every
// pixel a blur in it reads comes out as a whole frame would make it.
class DamageRects {
public:
    void add(const Bounds<>& b) {
        if (b.size.empty())
            return;
        rects_.push_back(b);
        join_cheap();
        while (rects_.size() > QtRenderer::kMaxDamageRects)
            join_pair(cheapest_pair());
    }

    // Makes the rectangles right around a blur that paints `blur` and reads `reads`: each
    // one that reaches into what it paints grows to hold all it reads (drawn again, the blur
    // reads only the new frame's pixels), and a change to what it reads, but not where it
    // paints, adds what it reads as a rectangle of its own, so the blur is drawn again too.
    // Whether anything changed.
    bool fit_blur(const Bounds<>& blur, const Bounds<>& reads) {
        bool grown = false;
        for (Bounds<>& r : rects_) {
            if (r.intersects(blur) && !covers(r, reads)) {
                r = join(r, reads);
                grown = true;
            }
        }
        if (!grown) {
            const auto reaches = [&](const Bounds<>& r) { return r.intersects(reads); };
            const auto holds = [&](const Bounds<>& r) { return covers(r, reads); };
            if (std::any_of(rects_.begin(), rects_.end(), reaches) &&
                std::none_of(rects_.begin(), rects_.end(), holds)) {
                rects_.push_back(reads);
                grown = true;
            }
        }
        if (grown) {
            join_cheap();
            while (rects_.size() > QtRenderer::kMaxDamageRects)
                join_pair(cheapest_pair());
        }
        return grown;
    }

    // Adds what a blur kept from the last frame must draw again for the changes so far: the
    // part of what it reads that changed, and the part of its glass those changes reach through
    // the blur (`reach`), as one rectangle, so that drawn again it reads every changed pixel of
    // this frame and the pixels it read last time everywhere else. Whether anything was added.
    bool fit_kept_blur(const Bounds<>& glass, const Bounds<>& reads, float reach) {
        std::optional<Bounds<>> changed;
        for (const Bounds<>& r : rects_) {
            const Bounds<> under = r.intersect(reads);
            if (under.size.empty())
                continue;
            changed = join(changed, under);
            changed = join(changed, under.dilate(reach).intersect(glass));
        }
        if (!changed)
            return false;
        add(*changed);
        return true;
    }

    std::vector<Bounds<>> take() { return std::move(rects_); }

private:
    static bool cheap(const Bounds<>& a, const Bounds<>& b) {
        return waste_of_joining(a, b) <= area(join(a, b)) * kDamageJoinWaste;
    }

    // Joins pairs that cost little to draw as one until none are left.
    void join_cheap() {
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t i = 0; i < rects_.size() && !joined; ++i) {
                for (size_t j = i + 1; j < rects_.size(); ++j) {
                    if (!cheap(rects_[i], rects_[j]))
                        continue;
                    join_pair({i, j});
                    joined = true;
                    break;
                }
            }
        }
    }

    std::pair<size_t, size_t> cheapest_pair() const {
        std::pair<size_t, size_t> best{0, 1};
        float least = std::numeric_limits<float>::max();
        for (size_t i = 0; i < rects_.size(); ++i) {
            for (size_t j = i + 1; j < rects_.size(); ++j) {
                if (const float waste = waste_of_joining(rects_[i], rects_[j]); waste < least) {
                    least = waste;
                    best = {i, j};
                }
            }
        }
        return best;
    }

    void join_pair(std::pair<size_t, size_t> pair) {
        rects_[pair.first] = join(rects_[pair.first], rects_[pair.second]);
        rects_.erase(rects_.begin() + long(pair.second));
    }

    std::vector<Bounds<>> rects_;
};

}  // namespace

std::vector<Bounds<>> QtRenderer::damage_rects(const Scene& before, const Scene& after) {
    const auto& a = before.primitives();
    const auto& b = after.primitives();
    const size_t common = std::min(a.size(), b.size());
    size_t head = 0;
    while (head < common && a[head] == b[head])
        ++head;
    if (head == a.size() && head == b.size())
        return {};
    size_t tail = 0;
    while (tail < common - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // Between the equal ends, the two lists are matched in order: equal primitives met in the
    // same order paint the same pixels wherever nothing else paints, so only the unmatched ones
    // count. Any matching in order is right; this one is greedy, with a short look ahead.
    DamageRects region;
    const size_t end_a = a.size() - tail, end_b = b.size() - tail;
    size_t i = head, j = head, misses = 0;
    while (i < end_a && j < end_b && misses < kMismatchBudget) {
        if (a[i] == b[j]) {
            ++i, ++j;
            misses = 0;
            continue;
        }
        size_t gone = 0, came = 0;
        for (size_t k = 1; k <= kResyncLookahead && !gone && !came; ++k) {
            if (i + k < end_a && a[i + k] == b[j])
                gone = k;
            else if (j + k < end_b && a[i] == b[j + k])
                came = k;
        }
        if (!gone && !came)
            gone = came = 1;  // one changed into another
        for (; gone > 0; --gone)
            region.add(painted_extent(a[i++]));
        for (; came > 0; --came)
            region.add(painted_extent(b[j++]));
        ++misses;
    }
    // What is left after too many mismatches (a scroll), or a great many primitives that came
    // or went at the end, counts as one change: the rectangle around it, found at the cost of
    // a comparison per primitive.
    if (misses >= kMismatchBudget || (end_a - i) + (end_b - j) > kLeftoversApart) {
        std::optional<Bounds<>> rest;
        for (; i < end_a; ++i)
            rest = join(rest, painted_extent(a[i]));
        for (; j < end_b; ++j)
            rest = join(rest, painted_extent(b[j]));
        if (rest)
            region.add(*rest);
    }
    for (; i < end_a; ++i)
        region.add(painted_extent(a[i]));
    for (; j < end_b; ++j)
        region.add(painted_extent(b[j]));
    // A backdrop blur shows what lies under it. One in both frames at the same place, whose
    // reads no other blur paints into, is drawn by the renderer over what it read last time with
    // this frame's pixels where they are drawn again: only what changed under it and the part of
    // the glass that reaches is drawn again (a key typed in the line under a pane header redraws
    // a corner of the header, not all of it).
    // Each blur once, whichever frame it is in (the same blur in both is one).
    std::vector<const Primitive*> blurs;
    for (const auto* scene : {&a, &b})
        for (const Primitive& prim : *scene)
            if (const auto* blur = std::get_if<BackdropBlur>(&prim.kind);
                blur && !blur_reads(*blur, prim.mask).size.empty() &&
                std::none_of(blurs.begin(), blurs.end(),
                             [&](const Primitive* seen) { return *seen == prim; }))
                blurs.push_back(&prim);
    auto kept = [&](const Primitive* prim) {
        const bool before = std::find(a.begin(), a.end(), *prim) != a.end();
        const bool after = std::find(b.begin(), b.end(), *prim) != b.end();
        if (!before || !after)
            return false;
        const Bounds<> reads = blur_reads(std::get<BackdropBlur>(prim->kind), prim->mask);
        return std::none_of(blurs.begin(), blurs.end(), [&](const Primitive* other) {
            return !(*other == *prim) && painted_extent(*other).intersects(reads);
        });
    };
    std::vector<const Primitive*> others;
    for (const Primitive* prim : blurs) {
        if (kept(prim)) {
            const auto& blur = std::get<BackdropBlur>(prim->kind);
            region.fit_kept_blur(painted_extent(*prim), blur_reads(blur, prim->mask),
                                 blur_reach(blur));
        } else {
            others.push_back(prim);
        }
    }
    // Any other blur that the change reaches is drawn again with all it reads, so that it reads
    // the new frame's pixels and not the old frame around the change. What that adds may reach
    // another blur.
    for (bool grown = true; grown;) {
        grown = false;
        for (const Primitive* prim : others) {
            const Bounds<> reads = blur_reads(std::get<BackdropBlur>(prim->kind), prim->mask);
            if (region.fit_blur(painted_extent(*prim), reads))
                grown = true;
        }
    }
    return region.take();
}

Bounds<> QtRenderer::damage(const Scene& before, const Scene& after) {
    std::optional<Bounds<>> whole;
    for (const Bounds<>& r : damage_rects(before, after))
        whole = join(whole, r);
    return whole.value_or(Bounds<>{});
}

void QtRenderer::render_region_into(QImage& target, const Scene& scene, float scale_factor,
                                    Hsla clear_color, const QRect& device_region) {
    auto& d = *impl_;
    d.scale = scale_factor > 0 ? scale_factor : 1.f;
    d.target = &target;
    const QRect region = device_region.intersected(target.rect());
    if (region.isEmpty()) {
        d.target = nullptr;
        return;
    }
    d.redrawn = region;
    const std::optional<size_t> cover = covering_quad(scene, target, d.scale);
    const Bounds<> logical{{float(region.x()) / d.scale, float(region.y()) / d.scale},
                           {float(region.width()) / d.scale, float(region.height()) / d.scale}};
    {
        QPainter p(&target);
        const float ratio = d.scale / float(target.devicePixelRatio());
        p.scale(ratio, ratio);
        // The region's edges fall on whole device pixels, so the pixels inside come out as a
        // whole render would make them.
        p.setClipRect(to_qrect(logical));
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(to_qrect(logical),
                   to_qcolor(cover ? std::get<Hsla>(
                                         std::get<Quad>(scene.primitives()[*cover].kind).background)
                                   : clear_color));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        const size_t start = cover ? *cover + 1 : 0;
        for (size_t i = start; i < scene.primitives().size(); ++i) {
            const Primitive& prim = scene.primitives()[i];
            // A blur is also drawn where it only reads, painting nothing there, so that what it
            // keeps of its reads is this frame's.
            const auto* blur = std::get_if<BackdropBlur>(&prim.kind);
            if (!painted_extent(prim).intersects(logical) &&
                !(blur && blur_reads(*blur, prim.mask).intersects(logical)))
                continue;
            p.save();
            if (prim.mask)
                p.setClipRect(to_qrect(prim.mask->bounds), Qt::IntersectClip);
            d.draw(p, prim);
            p.restore();
        }
    }
    d.target = nullptr;
    d.redrawn.reset();
    // Cached rasterisations stay for the next whole frame: a partial one uses only some of them.
}

void QtRenderer::render_regions_into(QImage& target, const Scene& scene, float scale_factor,
                                     Hsla clear_color, const std::vector<QRect>& device_regions) {
    // The regions come from damage_rects: each holds all that a blur reaching into it reads,
    // so each is drawn on its own.
    for (const QRect& region : device_regions)
        render_region_into(target, scene, scale_factor, clear_color, region);
}

void QtRenderer::Impl::draw(QPainter& p, const Primitive& prim) {
    std::visit(
        [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, Quad>)
                draw_quad(p, k);
            else if constexpr (std::is_same_v<T, Shadow>)
                draw_shadow(p, k);
            else if constexpr (std::is_same_v<T, BackdropBlur>)
                draw_backdrop_blur(p, k, prim.mask);
            else if constexpr (std::is_same_v<T, PathPrimitive>)
                draw_path(p, k);
            else if constexpr (std::is_same_v<T, GlyphRun>)
                draw_glyphs(p, k);
            else if constexpr (std::is_same_v<T, Underline>)
                draw_underline(p, k);
            else if constexpr (std::is_same_v<T, Strikethrough>)
                p.fillRect(QRectF(k.origin.x, k.origin.y, k.width, k.thickness),
                           to_qcolor(k.color));
            else if constexpr (std::is_same_v<T, ImagePrimitive>)
                draw_image(p, k);
            else if constexpr (std::is_same_v<T, MonochromeSvg>)
                draw_svg(p, k);
        },
        prim.kind);
}

void QtRenderer::Impl::draw_quad(QPainter& p, const Quad& q) {
    if (q.bounds.size.empty())
        return;
    QPainterPath outer = rounded_rect(q.bounds, q.corner_radii);
    bool has_fill = !std::holds_alternative<Hsla>(q.background) ||
                    !std::get<Hsla>(q.background).is_transparent();
    if (has_fill)
        p.fillPath(outer, background_brush(q.background, q.bounds));
    const auto& bw = q.border_widths;
    if (q.border_color.is_transparent() || bw == Edges<>{})
        return;
    // The inner edge follows the outer one, its radii shrunk by the adjoining border widths.
    Corners<> r = fit_radii(q.corner_radii, q.bounds.size);
    Corners<> inner_r{std::max(0.f, r.top_left - std::max(bw.left, bw.top)),
                      std::max(0.f, r.top_right - std::max(bw.right, bw.top)),
                      std::max(0.f, r.bottom_right - std::max(bw.right, bw.bottom)),
                      std::max(0.f, r.bottom_left - std::max(bw.left, bw.bottom))};
    Bounds<> inner_b = q.bounds.inset(bw);
    QPainterPath ring = outer;
    ring.setFillRule(Qt::OddEvenFill);
    if (!inner_b.size.empty())
        ring.addPath(rounded_rect(inner_b, inner_r));
    p.fillPath(ring, to_qcolor(q.border_color));
}

void QtRenderer::Impl::draw_shadow(QPainter& p, const Shadow& s) {
    if (s.color.is_transparent())
        return;
    Bounds<> shape = s.bounds.offset(s.offset).dilate(s.spread_radius);
    if (shape.size.empty())
        return;
    Corners<> radii{std::max(0.f, s.corner_radii.top_left + s.spread_radius),
                    std::max(0.f, s.corner_radii.top_right + s.spread_radius),
                    std::max(0.f, s.corner_radii.bottom_right + s.spread_radius),
                    std::max(0.f, s.corner_radii.bottom_left + s.spread_radius)};
    float blur = std::max(0.f, s.blur_radius);
    if (blur <= 0.f) {
        p.fillPath(rounded_rect(shape, radii), to_qcolor(s.color));
        return;
    }
    // Rasterise the blurred shape once per size, radii, blur and colour, in device pixels, with
    // room for the blur to spread out. Away from the corners a blurred edge looks the same all
    // along, so a large shadow is kept with its middle cut down to one device pixel and drawn in
    // nine pieces, the middle ones stretched: a window-sized shadow costs no more than a small one.
    float margin = blur * 1.5f + 1;  // beyond three standard deviations (half the blur each)
    int dw = int(std::ceil((shape.size.width + 2 * margin) * scale));
    int dh = int(std::ceil((shape.size.height + 2 * margin) * scale));
    // The columns (rows) a corner's curve or the blur reaches from each side: beyond them every
    // column (row) is the same.
    auto zone = [&](float radius) { return int(std::ceil((2 * margin + radius) * scale)); };
    int left = zone(std::max(radii.top_left, radii.bottom_left));
    int right = zone(std::max(radii.top_right, radii.bottom_right));
    int top = zone(std::max(radii.top_left, radii.top_right));
    int bottom = zone(std::max(radii.bottom_left, radii.bottom_right));
    int cut_x = std::max(0, dw - (left + 1 + right));
    int cut_y = std::max(0, dh - (top + 1 + bottom));
    int cw = dw - cut_x, ch = dh - cut_y;
    ShadowKey key{cw,
                  ch,
                  {quantise(radii.top_left), quantise(radii.top_right),
                   quantise(radii.bottom_right), quantise(radii.bottom_left)},
                  quantise(blur),
                  s.color.to_rgba().to_u32()};
    auto it = shadows.find(key);
    if (it == shadows.end()) {
        QImage img(cw, ch, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        paint_kept(img, [&](QPainter& ip) {
            ip.setRenderHint(QPainter::Antialiasing);
            ip.scale(scale, scale);
            // Whole device pixels come out of the middle, so the edges keep their coverage.
            Size<> kept{shape.size.width - cut_x / scale, shape.size.height - cut_y / scale};
            ip.fillPath(rounded_rect({{margin, margin}, kept}, radii), to_qcolor(s.color));
        });
        // Blur radius as CSS states it: the standard deviation is half of it.
        blur_image(img, blur / 2 * scale);
        it = shadows.emplace(key, Cached<QImage>{std::move(img), frame}).first;
    }
    it->second.last_frame = frame;
    const QImage& img = it->second.value;
    // On whole device pixels, so the pieces meet without seams; a blurred edge moved by less
    // than half a pixel looks the same.
    float x0 = std::round((shape.left() - margin) * scale),
          y0 = std::round((shape.top() - margin) * scale);
    if (cut_x == 0 && cut_y == 0) {
        p.drawImage(QRectF(x0 / scale, y0 / scale, dw / scale, dh / scale), img);
        return;
    }
    // Source and destination spans along one axis: the near zone, the middle pixel stretched
    // over what was cut, the far zone.
    struct Span {
        int from, size, to, to_size;
    };
    auto spans = [](int near, int cut, int kept) {
        if (cut == 0)
            return std::array<Span, 3>{Span{0, kept, 0, kept}, Span{}, Span{}};
        return std::array<Span, 3>{
            Span{0, near, 0, near}, Span{near, 1, near, 1 + cut},
            Span{near + 1, kept - near - 1, near + 1 + cut, kept - near - 1}};
    };
    auto xs = spans(left, cut_x, cw);
    auto ys = spans(top, cut_y, ch);
    for (const Span& ys_ : ys) {
        for (const Span& xs_ : xs) {
            if (xs_.size <= 0 || ys_.size <= 0)
                continue;
            p.drawImage(QRectF((x0 + xs_.to) / scale, (y0 + ys_.to) / scale, xs_.to_size / scale,
                               ys_.to_size / scale),
                        img, QRectF(xs_.from, ys_.from, xs_.size, ys_.size));
        }
    }
}

void QtRenderer::Impl::draw_backdrop_blur(QPainter& p, const BackdropBlur& b,
                                          const std::optional<ContentMask>& mask) {
    if (b.bounds.size.empty() || b.radius <= 0)
        return;
    Bounds<> region = b.bounds;
    if (mask)
        region = region.intersect(mask->bounds);
    if (region.size.empty())
        return;
    // Read a margin around the region so its edges blur with their real surroundings.
    float margin = b.radius * 1.5f;
    QRect device =
        QRectF((region.left() - margin) * scale, (region.top() - margin) * scale,
               (region.size.width + 2 * margin) * scale, (region.size.height + 2 * margin) * scale)
            .toAlignedRect()
            .intersected(target->rect());
    if (device.isEmpty())
        return;
    const float sigma = b.radius / 2 * scale;
    const BlurKey key{device.x(), device.y(), device.width(), device.height(), sigma};
    auto it = blurs.find(key);
    // The raster engine writes straight into the target, so it can be read while painting.
    if (it == blurs.end()) {
        // Nothing was read here before: the blur reads the target itself and keeps a copy of
        // what it read as it goes (a window's backdrop is millions of bytes to copy first).
        QImage read;
        QImage blurred = blurred_copy(*std::as_const(target), device, sigma, read);
        ++blurs_computed;
        it = blurs.emplace(key, Cached<BlurredPatch>{{std::move(read), std::move(blurred)}, frame})
                 .first;
    } else {
        QImage patch;
        const QRect fresh = redrawn ? redrawn->intersected(device) : device;
        if (fresh != device) {
            // Drawn again in part: what lies under the glass there, what it read last time
            // elsewhere.
            patch = it->second.value.read.copy();
            const size_t row_bytes = size_t(fresh.width()) * 4;
            for (int y = fresh.top(); y <= fresh.bottom(); ++y)
                std::memcpy(patch.scanLine(y - device.y()) + size_t(fresh.x() - device.x()) * 4,
                            target->constScanLine(y) + size_t(fresh.x()) * 4, row_bytes);
        } else {
            patch = target->copy(device);
        }
        patch.setDevicePixelRatio(1);
        // A few pixels under the glass changed (a key typed near it): only around them.
        BlurredPatch& last = it->second.value;
        if (last.read != patch) {
            if (!reblur_changes(last.read, patch, last.blurred, sigma)) {
                last.blurred = blurred_copy(patch, sigma);
                ++blurs_computed;
            }
            last.read = std::move(patch);
        }
    }
    it->second.last_frame = frame;
    p.setClipPath(rounded_rect(b.bounds, b.corner_radii), Qt::IntersectClip);
    p.drawImage(QRectF(device.x() / scale, device.y() / scale, device.width() / scale,
                       device.height() / scale),
                it->second.value.blurred);
}

void QtRenderer::Impl::draw_path(QPainter& p, const PathPrimitive& prim) {
    QPainterPath path = to_qpath(prim.path);
    if (auto* fill = std::get_if<PathFill>(&prim.paint)) {
        p.fillPath(path, to_qcolor(fill->color));
        return;
    }
    const auto& s = std::get<PathStroke>(prim.paint);
    QPen pen(to_qcolor(s.color), s.width);
    pen.setCapStyle(s.cap == LineCap::Round ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(s.join == LineJoin::Round ? Qt::RoundJoin : Qt::MiterJoin);
    pen.setMiterLimit(s.miter_limit);
    p.strokePath(path, pen);
}

void QtRenderer::Impl::draw_glyphs(QPainter& p, const GlyphRun& run) {
    if (!text_system || run.glyphs.empty() || run.color.is_transparent())
        return;
    QRawFont font = text_system->raw_font(run.font, run.font_size);
    if (!font.isValid())
        return;
    QList<quint32> ids;
    QList<QPointF> positions;
    ids.reserve(run.glyphs.size());
    positions.reserve(run.glyphs.size());
    for (const auto& g : run.glyphs) {
        ids.push_back(g.id);
        positions.push_back(QPointF(g.position.x, g.position.y));
    }
    QGlyphRun glyphs;
    glyphs.setRawFont(font);
    glyphs.setGlyphIndexes(ids);
    glyphs.setPositions(positions);

    // Glyphs are filled with the pen's brush: a shimmer is a horizontal gradient through the band.
    QBrush brush(to_qcolor(run.color));
    if (run.shimmer && run.shimmer->band_width > 0) {
        const auto& sh = *run.shimmer;
        QLinearGradient band(sh.band_start, 0, sh.band_start + sh.band_width, 0);
        band.setColorAt(0, to_qcolor(run.color));
        band.setColorAt(0.5, to_qcolor(run.color.blend(sh.color)));
        band.setColorAt(1, to_qcolor(run.color));
        brush = QBrush(band);
    }
    if (run.blur_radius <= 0) {
        p.setPen(QPen(brush, 1));
        p.drawGlyphRun(QPointF(0, 0), glyphs);
        return;
    }
    // Out of focus: draw into a patch around the glyphs, blur it, then lay it down.
    float size = run.font_size, margin = 2 * run.blur_radius;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (const auto& g : run.glyphs) {
        left = std::min(left, g.position.x);
        right = std::max(right, g.position.x + 1.5f * size);
        top = std::min(top, g.position.y - 1.2f * size);
        bottom = std::max(bottom, g.position.y + 0.5f * size);
    }
    QRectF area(left - margin, top - margin, right - left + 2 * margin, bottom - top + 2 * margin);
    QImage patch(std::max(1, int(std::ceil(area.width() * scale))),
                 std::max(1, int(std::ceil(area.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    patch.fill(Qt::transparent);
    {
        QPainter gp(&patch);
        gp.setRenderHint(QPainter::Antialiasing);
        gp.scale(scale, scale);
        gp.translate(-area.topLeft());
        gp.setPen(QPen(brush, 1));
        gp.drawGlyphRun(QPointF(0, 0), glyphs);
    }
    blur_image(patch, run.blur_radius / 2 * scale);
    p.drawImage(area, patch);
}

void QtRenderer::Impl::draw_underline(QPainter& p, const Underline& u) {
    if (u.width <= 0 || u.color.is_transparent())
        return;
    float t = std::max(u.thickness, 0.5f);
    if (!u.wavy) {
        p.fillRect(QRectF(u.origin.x, u.origin.y, u.width, t), to_qcolor(u.color));
        return;
    }
    // A sine-like wave from quadratic arcs inside the band origin.y .. origin.y + 2 * amplitude +
    // t.
    float amplitude = 1.5f * std::max(t, 1.f);
    float half = 3 * amplitude;
    float mid = u.origin.y + amplitude + t / 2;
    QPainterPath wave;
    wave.moveTo(u.origin.x, mid);
    float x = u.origin.x;
    int sign = -1;
    while (x < u.origin.x + u.width) {
        wave.quadTo(x + half / 2, mid + sign * amplitude * 2, x + half, mid);
        x += half;
        sign = -sign;
    }
    p.save();
    p.setClipRect(QRectF(u.origin.x, u.origin.y - t, u.width, 2 * amplitude + 3 * t),
                  Qt::IntersectClip);
    QPen pen(to_qcolor(u.color), t);
    pen.setCapStyle(Qt::FlatCap);
    p.strokePath(wave, pen);
    p.restore();
}

void QtRenderer::Impl::draw_image(QPainter& p, const ImagePrimitive& prim) {
    if (!prim.image || prim.image->width == 0 || prim.image->height == 0 ||
        prim.bounds.size.empty())
        return;
    auto it = images.find(prim.image->id);
    if (it == images.end())
        it = images.emplace(prim.image->id, Cached<DrawnImage>{prepare_image(prim.image), frame})
                 .first;
    it->second.last_frame = frame;
    DrawnImage& drawn = it->second.value;
    if (prim.grayscale && drawn.grey.isNull()) {
        QImage g = drawn.colour.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < g.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(g.scanLine(y));
            for (int x = 0; x < g.width(); ++x) {
                QRgb c = line[x];
                int l = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
                line[x] = qRgba(l, l, l, qAlpha(c));
            }
        }
        drawn.grey = g.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    p.save();
    if (prim.corner_radii != Corners<>{})
        p.setClipPath(rounded_rect(prim.bounds, prim.corner_radii), Qt::IntersectClip);
    p.drawImage(to_qrect(prim.bounds), prim.grayscale ? drawn.grey : drawn.colour);
    p.restore();
}

void QtRenderer::Impl::draw_svg(QPainter& p, const MonochromeSvg& prim) {
    if (!prim.svg || prim.bounds.size.empty() || prim.color.is_transparent())
        return;
    int dw = std::max(1, int(std::lround(prim.bounds.size.width * scale)));
    int dh = std::max(1, int(std::lround(prim.bounds.size.height * scale)));
    SvgKey key{prim.svg->id, dw, dh, prim.color.to_rgba().to_u32()};
    auto it = svgs.find(key);
    if (it == svgs.end()) {
        QImage img(dw, dh, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QSvgRenderer svg(
            QByteArray::fromRawData(prim.svg->bytes.data(), qsizetype(prim.svg->bytes.size())));
        if (svg.isValid()) {
            paint_kept(img, [&](QPainter& ip) {
                ip.setRenderHint(QPainter::Antialiasing);
                svg.render(&ip, QRectF(0, 0, dw, dh));
                // Keep the icon's coverage, replace its colours.
                ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
                ip.fillRect(img.rect(), to_qcolor(prim.color));
            });
        }
        it = svgs.emplace(key, Cached<QImage>{std::move(img), frame}).first;
    }
    it->second.last_frame = frame;
    if (prim.rotation == 0.f) {
        p.drawImage(to_qrect(prim.bounds), it->second.value);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPointF centre(prim.bounds.origin.x + prim.bounds.size.width / 2,
                   prim.bounds.origin.y + prim.bounds.size.height / 2);
    p.translate(centre);
    p.rotate(prim.rotation * 180.0 / 3.14159265358979323846);
    p.translate(-centre);
    p.drawImage(to_qrect(prim.bounds), it->second.value);
    p.restore();
}

const QImage& QtRenderer::image() const {
    return impl_->buffer;
}

std::vector<uint8_t> QtRenderer::rgba_pixels() const {
    QImage rgba = impl_->buffer.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> out(size_t(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::copy_n(rgba.constScanLine(y), rgba.width() * 4,
                    out.begin() + size_t(y) * rgba.width() * 4);
    return out;
}

zephrin::Result<void> QtRenderer::save_png(const std::string& path) const {
    if (!impl_->buffer.save(QString::fromStdString(path), "PNG"))
        return zephrin::Error("cannot write image " + path);
    return {};
}

size_t QtRenderer::cached_shadow_count() const {
    return impl_->shadows.size();
}
size_t QtRenderer::blurs_computed() const {
    return impl_->blurs_computed;
}
size_t QtRenderer::cached_svg_count() const {
    return impl_->svgs.size();
}
size_t QtRenderer::cached_shadow_bytes() const {
    size_t bytes = 0;
    for (const auto& [key, cached] : impl_->shadows)
        bytes += size_t(cached.value.sizeInBytes());
    return bytes;
}
size_t QtRenderer::cached_image_bytes() const {
    size_t bytes = 0;
    for (const auto& [id, cached] : impl_->images) {
        const DrawnImage& d = cached.value;
        bytes += (d.colour_copied ? size_t(d.colour.sizeInBytes()) : 0) +
                 size_t(std::max<qsizetype>(0, d.grey.sizeInBytes()));
    }
    return bytes;
}

}  // namespace gui

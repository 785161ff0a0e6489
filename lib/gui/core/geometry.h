/*
 * Value types for layout arithmetic, with y growing downwards from top to bottom. Bounds builds on
 * the others: it stores an origin and a size, derives its right and bottom edges from them, and
 * takes Edges to shrink itself. Its operations return new values and leave the operands alone. The
 * hit and overlap tests treat the right and bottom edges as outside, so neighbours that share an
 * edge never both claim a point.
 */
#pragma once

// Plain geometry in logical pixels (device-independent): points, sizes, bounds, per-side edges and
// per-corner values. Everything inside the framework is measured in these; the platform scales to
// device pixels when it rasterises.

#include <algorithm>
#include <cmath>
#include <ostream>

namespace gui {

using Pixels = float;

template <typename T = Pixels>
struct Point {
    T x{};
    T y{};
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    Point operator*(T f) const { return {x * f, y * f}; }
    Point& operator+=(const Point& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
};

template <typename T = Pixels>
struct Size {
    T width{};
    T height{};
    friend bool operator==(const Size&, const Size&) = default;
    Size operator*(T f) const { return {width * f, height * f}; }
    // One flat dimension is enough, so 10x0 is empty, and so is a negative size.
    bool empty() const { return width <= T{} || height <= T{}; }
};

template <typename T = Pixels>
struct Edges {
    T top{};
    T right{};
    T bottom{};
    T left{};
    // The braces fill the fields in declaration order, clockwise from the top; reordering the
    // fields would silently change what symmetric() returns.
    static Edges all(T v) { return {v, v, v, v}; }
    static Edges symmetric(T vertical, T horizontal) {
        return {vertical, horizontal, vertical, horizontal};
    }
    friend bool operator==(const Edges&, const Edges&) = default;
    T horizontal() const { return left + right; }
    T vertical() const { return top + bottom; }
};

template <typename T = Pixels>
struct Corners {
    T top_left{};
    T top_right{};
    T bottom_right{};
    T bottom_left{};
    static Corners all(T v) { return {v, v, v, v}; }
    friend bool operator==(const Corners&, const Corners&) = default;
};

template <typename T = Pixels>
struct Bounds {
    Point<T> origin;
    Size<T> size;

    // Accepts opposite corners in either order: (8, 1) and (3, 5) give origin (3, 1) and size 5x4.
    static Bounds from_corners(Point<T> a, Point<T> b) {
        return {{std::min(a.x, b.x), std::min(a.y, b.y)},
                {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
    }
    friend bool operator==(const Bounds&, const Bounds&) = default;

    T left() const { return origin.x; }
    T top() const { return origin.y; }
    T right() const { return origin.x + size.width; }
    T bottom() const { return origin.y + size.height; }
    Point<T> center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
    Point<T> bottom_right() const { return {right(), bottom()}; }

    // Half-open: with origin 0 and width 10, x = 0 is inside and x = 10 is not.
    bool contains(Point<T> p) const {
        return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
    }
    // The strict comparisons mean that touching is not overlapping: spans 0..1 and 1..2 fail on 1
    // < 1.
    bool intersects(const Bounds& o) const {
        return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
    }
    Bounds intersect(const Bounds& o) const {
        T l = std::max(left(), o.left()), t = std::max(top(), o.top());
        T r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // Disjoint spans would give a negative extent, so it is clamped to zero: 0..2 against 5..6
        // has l = 5, r = 2 and yields width 0 at x = 5.
        return {{l, t}, {std::max(T{}, r - l), std::max(T{}, b - t)}};
    }
    // The origin moves by the full left and top edges even when the size clamps to zero: width 10
    // with 8 on both sides becomes width 0 at x = 8.
    Bounds inset(const Edges<T>& e) const {
        return {{origin.x + e.left, origin.y + e.top},
                {std::max(T{}, size.width - e.horizontal()),
                 std::max(T{}, size.height - e.vertical())}};
    }
    // Grows on both sides, hence twice the amount in the size: 0..10 dilated by 2 is -2..12, width
    // 14.
    Bounds dilate(T amount) const {
        return {{origin.x - amount, origin.y - amount},
                {size.width + 2 * amount, size.height + 2 * amount}};
    }
    Bounds offset(Point<T> by) const { return {origin + by, size}; }
};

template <typename T>
std::ostream& operator<<(std::ostream& os, const Point<T>& p) {
    return os << "(" << p.x << ", " << p.y << ")";
}
template <typename T>
std::ostream& operator<<(std::ostream& os, const Size<T>& s) {
    return os << s.width << "x" << s.height;
}
template <typename T>
std::ostream& operator<<(std::ostream& os, const Bounds<T>& b) {
    return os << b.origin << " " << b.size;
}

}  // namespace gui

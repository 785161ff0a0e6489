#pragma once

// Where the parts of a device's frame artwork go, in points, measured from the top-left corner of
// the framed image with y growing downwards: the screen inside a one-piece body or a body of nine
// pieces, the hardware buttons around the body, and the un-premultiplied pixels of an overlay.
// Pure arithmetic, so the chrome's drawing (chrome_module.cpp) and the tests share it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zephrin::sim_bridge {

struct ChromeSize {
    double width{0};
    double height{0};
};

struct ChromeRect {
    double x{0};
    double y{0};
    double width{0};
    double height{0};
    double min_x() const { return x; }
    double min_y() const { return y; }
    double max_x() const { return x + width; }
    double max_y() const { return y + height; }
    double mid_x() const { return x + width / 2; }
    double mid_y() const { return y + height / 2; }
    friend bool operator==(const ChromeRect&, const ChromeRect&) = default;
};

ChromeRect union_of(const std::vector<ChromeRect>& rects);

// The display scale when the capabilities give none: enough pixels per point to cover the body.
double estimated_scale(double pixel_width, double body_width);

// The screen of w × h pixels at scale s, centred on a one-piece body.
ChromeRect composite_screen(const ChromeRect& body, double pixel_width, double pixel_height,
                            double scale);

// A body of eight pieces around the screen: the sizes of the side pieces as drawn and of the
// sizing dictionary.
struct NinePartInput {
    double left{0}, top{0};                                                 // the device padding
    double left_width{0}, top_height{0}, right_width{0}, bottom_height{0};  // the sizing
    double screen_width{0}, screen_height{0};                               // in points
    ChromeSize corner;                                                      // "topLeft" page
    double top_piece_height{0}, bottom_piece_height{0};
    double left_piece_width{0}, right_piece_width{0};
};
struct NinePartLayout {
    ChromeRect screen;
    // topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right.
    std::vector<ChromeRect> pieces;
};
NinePartLayout nine_part_layout(const NinePartInput& in);
// The piece names of a nine-part body, in the order of `NinePartLayout::pieces`.
extern const char* const kNinePartNames[8];

// One hardware button image around the body U.
struct ChromePoint {
    double x{0};
    double y{0};
};
struct ButtonInput {
    ChromeSize image;
    std::optional<ChromePoint> normal;
    std::optional<ChromePoint> rollover;
    std::string align;
    std::string anchor;
};
ChromeRect place_button(const ButtonInput& button, const ChromeRect& body);

// A size in pixels from points: rounded, halves away from zero.
int64_t scaled_pixels(double points, double scale);

// Straight alpha from premultiplied BGRA pixels, in place: each colour byte of a pixel whose alpha
// A is 1 to 254 becomes min(255, c × 255 / A); alpha 0 and 255 stay as they are.
void unpremultiply(uint8_t* bgra, size_t pixels);

}  // namespace zephrin::sim_bridge

/*
 * Computes rectangles for the screen, the frame pieces and the buttons from sizes in points, and
 * converts pixel data and sizes for drawing. The functions share no state and call one another
 * nowhere; each works from its arguments alone. Rectangles keep their origin at the top left, so
 * the far edges come from max_x and max_y.
 */
#include "simulator/chrome/chrome_layout.h"

#include <algorithm>
#include <cmath>

namespace zephrin::sim_bridge {

const char* const kNinePartNames[8] = {"topLeft", "topRight", "bottomLeft", "bottomRight",
                                       "top",     "bottom",   "left",       "right"};

ChromeRect union_of(const std::vector<ChromeRect>& rects) {
    if (rects.empty())
        return {};
    // Starting from the first rectangle instead of zeros keeps the origin out of the result when
    // every rectangle lies away from it.
    double x0 = rects[0].min_x(), y0 = rects[0].min_y();
    double x1 = rects[0].max_x(), y1 = rects[0].max_y();
    for (const ChromeRect& r : rects) {
        x0 = std::min(x0, r.min_x());
        y0 = std::min(y0, r.min_y());
        x1 = std::max(x1, r.max_x());
        y1 = std::max(y1, r.max_y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

double estimated_scale(double pixel_width, double body_width) {
    // Rounds up, so 1179 pixels over 400 points, about 2.95, gives 3; the floor of 1 covers bodies
    // wider than the pixel count.
    return std::max(std::ceil(pixel_width / body_width), 1.0);
}

ChromeRect composite_screen(const ChromeRect& body, double pixel_width, double pixel_height,
                            double scale) {
    // For a 430-point-wide body at x 0 and 1170 pixels at scale 3, the screen is 390 wide and
    // starts at 215 - 195 = 20. The scale must not be 0.
    return {body.mid_x() - pixel_width / (2 * scale), body.mid_y() - pixel_height / (2 * scale),
            pixel_width / scale, pixel_height / scale};
}

NinePartLayout nine_part_layout(const NinePartInput& in) {
    NinePartLayout out;
    out.screen = {in.left + in.left_width, in.top + in.top_height, in.screen_width,
                  in.screen_height};
    const ChromeRect frame{in.left, in.top, in.left_width + in.screen_width + in.right_width,
                           in.top_height + in.screen_height + in.bottom_height};
    const double cw = in.corner.width, ch = in.corner.height;
    // The top-left corner's size stands for all four corners. A frame 430 wide with corners of 60
    // leaves 310 for the top and bottom pieces.
    const ChromeRect inner{frame.x + cw, frame.y + ch, frame.width - 2 * cw, frame.height - 2 * ch};
    // Side pieces sit against the outer edge of the frame with their own thickness, which may
    // differ from the sizing that places the screen.
    out.pieces = {
        {frame.min_x(), frame.min_y(), cw, ch},
        {inner.max_x(), frame.min_y(), cw, ch},
        {frame.min_x(), inner.max_y(), cw, ch},
        {inner.max_x(), inner.max_y(), cw, ch},
        {inner.min_x(), frame.min_y(), inner.width, in.top_piece_height},
        {inner.min_x(), frame.max_y() - in.bottom_piece_height, inner.width,
         in.bottom_piece_height},
        {frame.min_x(), inner.min_y(), in.left_piece_width, inner.height},
        {frame.max_x() - in.right_piece_width, inner.min_y(), in.right_piece_width, inner.height},
    };
    return out;
}

ChromeRect place_button(const ButtonInput& button, const ChromeRect& body) {
    const ChromePoint base =
        button.normal ? *button.normal : button.rollover.value_or(ChromePoint{});
    const ChromePoint roll = button.rollover.value_or(base);
    // The image's resting place: as far from the rollover point as that is from the normal one.
    const ChromePoint d{2 * base.x - roll.x, 2 * base.y - roll.y};
    const double pw = button.image.width, ph = button.image.height;
    const double x_align =
        button.align == "trailing" ? d.x + body.max_x() - pw : d.x + body.min_x();
    if (button.anchor == "right")
        return {d.x + body.max_x(), d.y + body.min_y(), pw, ph};
    if (button.anchor == "top")
        return {x_align, d.y + body.min_y() - ph, pw, ph};
    if (button.anchor == "bottom")
        return {x_align, d.y + body.max_y(), pw, ph};
    // Any other anchor lands here, "left" included: the image is centred across the body's left
    // edge, shifted by the rollover point instead of d.
    return {roll.x + body.min_x() - pw / 2, roll.y + body.min_y(), pw, ph};
}

int64_t scaled_pixels(double points, double scale) {
    return static_cast<int64_t>(std::round(points * scale));
}

void unpremultiply(uint8_t* bgra, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = bgra + i * 4;
        const unsigned a = p[3];
        // Skipping alpha 0 also avoids a division by zero below.
        if (a == 0 || a == 255)
            continue;
        // Only the three colour bytes change. With alpha 128 a byte of 64 becomes 127, the
        // fraction dropped; with alpha 100 a byte of 200 would give 510 and is capped at 255.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(std::min(255u, p[c] * 255u / a));
    }
}

}  // namespace zephrin::sim_bridge

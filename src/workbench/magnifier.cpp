#include "workbench/magnifier.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zephrin::workbench {
namespace {

struct Row {
    float size, gap, pitch;
    size_t count;
};

// The growth of item i with the magnification at `at` and strength `magnitude`: a cos² bump of
// at most a quarter, gone at a distance of 1.5 pitches.
float item_scale(const Row& row, size_t i, float at, float magnitude) {
    float distance = std::abs(row.size / 2 + row.pitch * float(i) - at) / (1.5f * row.pitch);
    float c = std::cos(std::min(distance, 1.f) * std::numbers::pi_v<float> / 2);
    return 1 + 0.25f * magnitude * c * c;
}

// Where the unmagnified coordinate `g` lands once the row is magnified at `g` itself.
float displayed(const Row& row, float g, float magnitude, bool horizontal) {
    const size_t n = row.count;
    const size_t first = size_t(std::clamp(std::floor(g / row.pitch), 0.f, float(n - 1)));
    const float offset = g - row.pitch * float(first);
    float d = 0;
    for (size_t i = 0; i < first; ++i)
        d += row.gap + row.size * item_scale(row, i, g, magnitude);
    const float s = item_scale(row, first, g, magnitude);
    d += offset <= row.size ? offset * s : row.size * s + (offset - row.size);
    if (horizontal) {
        // A centred row grows to both sides.
        float growth = 0;
        for (size_t i = 0; i < n; ++i)
            growth += row.size * (item_scale(row, i, g, magnitude) - 1);
        d -= 0.5f * growth;
    }
    return d;
}

}  // namespace

bool Magnifier::contains(gui::Point<> p) const {
    return p.x >= bounds.left() && p.x <= bounds.right() && p.y >= bounds.top() &&
           p.y <= bounds.bottom();
}

std::vector<float> Magnifier::scales(const MagnifierTarget& target, size_t count, float rem,
                                     gui::TimePoint now) {
    const float unit = rem / 16;
    const Row row{item_size * unit, gap * unit, (item_size + gap) * unit, count};

    float target_position = position;
    float target_magnitude = 0;
    if (const auto* index = std::get_if<magnifier_target::Index>(&target)) {
        target_position = row.size / 2 + row.pitch * float(index->index);
        target_magnitude = 1;
    } else if (const auto* pointer = std::get_if<magnifier_target::Pointer>(&target)) {
        const float c = horizontal ? (row.pitch * float(count) - row.gap) / 2 +
                                         (pointer->x - (bounds.origin.x + bounds.size.width / 2))
                                   : std::max(pointer->y - bounds.origin.y, 0.f);
        target_magnitude = 1;
        if (count == 0) {
            target_position = c;
        } else {
            // The unmagnified point whose magnified image is under the pointer, by bisection with
            // the strength as it stands.
            float lo = horizontal ? -row.pitch : 0;
            float hi = horizontal ? row.pitch * float(count) : c;
            for (int step = 0; step < 16; ++step) {
                const float g = (lo + hi) / 2;
                (displayed(row, g, magnitude, horizontal) < c ? lo : hi) = g;
            }
            target_position = (lo + hi) / 2;
        }
    }

    // Magnification starts where the pointer is rather than sliding in from the last place.
    if (magnitude == 0)
        position = target_position;
    float dt = 0;
    if (!settled && now >= last_frame)
        dt = std::min(std::chrono::duration<float>(now - last_frame).count(), 1.f / 30.f);
    last_frame = now;
    position += (target_position - position) * (1 - std::exp(-dt / 0.03f));
    magnitude += (target_magnitude - magnitude) * (1 - std::exp(-dt / 0.045f));
    if (std::abs(target_position - position) < 0.1f)
        position = target_position;
    if (std::abs(target_magnitude - magnitude) < 0.002f)
        magnitude = target_magnitude;
    settled = position == target_position && magnitude == target_magnitude;

    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = item_scale(row, i, position, magnitude);
    return out;
}

}  // namespace zephrin::workbench

#pragma once

// Lengths as styles state them. Rems scale with the window's (or a subtree's) rem size, which is
// how zoom reaches every length; fractions are relative to the parent's size.

#include "gui/core/geometry.h"

namespace gui {

// A length that resolves without a parent: pixels or rems.
struct AbsoluteLength {
    enum class Unit { Px, Rem } unit{Unit::Px};
    float value{};
    friend bool operator==(const AbsoluteLength&, const AbsoluteLength&) = default;
    Pixels to_pixels(Pixels rem_size) const { return unit == Unit::Px ? value : value * rem_size; }
};

// Pixels, rems, or a fraction of the parent's size (0.5 = 50 %).
struct DefiniteLength {
    enum class Unit { Px, Rem, Fraction } unit{Unit::Px};
    float value{};
    friend bool operator==(const DefiniteLength&, const DefiniteLength&) = default;
    Pixels resolve(Pixels parent, Pixels rem_size) const {
        switch (unit) {
            case Unit::Px:
                return value;
            case Unit::Rem:
                return value * rem_size;
            case Unit::Fraction:
                return value * parent;
        }
        return value;
    }
};

// A definite length or auto.
struct Length {
    bool is_auto{true};
    DefiniteLength definite{};
    friend bool operator==(const Length&, const Length&) = default;
};

inline constexpr DefiniteLength px(float v) {
    return {DefiniteLength::Unit::Px, v};
}
inline constexpr DefiniteLength rems(float v) {
    return {DefiniteLength::Unit::Rem, v};
}
// percent(50) == fraction(0.5)
inline constexpr DefiniteLength percent(float v) {
    return {DefiniteLength::Unit::Fraction, v / 100.f};
}
inline constexpr DefiniteLength fraction(float v) {
    return {DefiniteLength::Unit::Fraction, v};
}
inline constexpr Length auto_length() {
    return {};
}
inline constexpr Length length(DefiniteLength d) {
    return {false, d};
}
inline constexpr AbsoluteLength abs_px(float v) {
    return {AbsoluteLength::Unit::Px, v};
}
inline constexpr AbsoluteLength abs_rems(float v) {
    return {AbsoluteLength::Unit::Rem, v};
}

}  // namespace gui

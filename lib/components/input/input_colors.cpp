#include "components/input/input_colors.h"

namespace components {

InputColors input_colors(const gui::App& app) {
    (void)app;
    return InputColors{};
}

}  // namespace components

#include "gui/scene/path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gui {
namespace {

TEST(PathBuilder, BuildsEveryVerb) {
    auto path = PathBuilder()
                    .move_to({0, 0})
                    .line_to({10, 0})
                    .quad_to({15, 5}, {10, 10})
                    .cubic_to({5, 15}, {0, 15}, {-2, 10})
                    .close()
                    .build();
    ASSERT_TRUE(path.ok()) << path.error().to_string();
    ASSERT_EQ(path->commands().size(), 5u);
    EXPECT_EQ(path->commands()[2].verb, PathVerb::QuadTo);
    EXPECT_EQ(path->bounds(), (Bounds<>{{-2, 0}, {17, 15}}));
}

// The builder refuses what no renderer can draw, naming the fault.
TEST(PathBuilder, RefusesBrokenPaths) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        PathBuilder builder;
        const char* message;
    } cases[] = {
        {"line first", PathBuilder().line_to({1, 1}),
         "path draws a line before moving to a start point"},
        {"curve first", PathBuilder().quad_to({1, 1}, {2, 2}),
         "path draws a curve before moving to a start point"},
        {"close first", PathBuilder().close(), "path closes before moving to a start point"},
        {"not finite", PathBuilder().move_to({0, 0}).line_to({nan, 1}), "path point is not finite"},
        {"empty", PathBuilder(), "path is empty"},
        {"moves only", PathBuilder().move_to({0, 0}).move_to({1, 1}), "path is empty"},
    };
    for (auto& c : cases) {
        auto path = c.builder.build();
        ASSERT_FALSE(path.ok()) << c.name;
        EXPECT_EQ(path.error().to_string(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace gui

#include "chat/composer/display_path.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"

namespace zephrin::chat::composer {
namespace {

// Home and "/private/tmp" are shortened when the path lies under them by whole components;
// other paths are shown whole, with bytes that are not UTF-8 replaced.
TEST(DisplayPath, Forms) {
    zephrin::testing::ScopedEnv home("HOME", "/home/ada");
    struct Case {
        std::string path, want;
    } cases[] = {
        {"/home/ada", "~"},
        {"/home/ada/", "~"},
        {"/home/ada/src/app", "~/src/app"},
        {"/home/adam/src", "/home/adam/src"},
        {"/private/tmp", "/tmp"},
        {"/private/tmp/x/y", "/tmp/x/y"},
        {"/private/tmpfoo", "/private/tmpfoo"},
        {"src/app", "src/app"},
        {"/srv/a\xff"
         "b",
         "/srv/a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_path(c.path), c.want) << c.path;
}

// Without HOME only the temporary folder is shortened.
TEST(DisplayPath, NoHome) {
    zephrin::testing::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(display_path("/home/ada"), "/home/ada");
    EXPECT_EQ(display_path("/private/tmp/a"), "/tmp/a");
}

}  // namespace
}  // namespace zephrin::chat::composer

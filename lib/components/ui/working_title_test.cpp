#include "components/ui/working_title.h"

#include <gtest/gtest.h>

namespace zephrin::ui {
namespace {

TEST(WorkingTitle, TheSweepTakesLongerForLongerTitlesUpToTwelveClusters) {
    using std::chrono::milliseconds;
    struct Case {
        const char* title;
        milliseconds period;
    };
    const Case cases[] = {
        {"", milliseconds(1000)},
        {"abc", milliseconds(1375)},
        {"e\u0301e\u0301e\u0301", milliseconds(1375)},  // clusters, not code points
        {"Refactoring the session store for good", milliseconds(2500)},
        {"\U0001F469\u200D\U0001F4BB", milliseconds(1125)},
    };
    for (const auto& c : cases) EXPECT_EQ(working_sweep_period(c.title), c.period) << c.title;
}

}  // namespace
}  // namespace zephrin::ui

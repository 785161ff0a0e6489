#include <gtest/gtest.h>

#include "tab_strip/tab_strip.h"
#include "workbench/test_support/fixture.h"

namespace zephrin::tab_strip {
namespace {

using namespace workbench::testing;

struct TabTitleTest : ::testing::Test, WindowFixture {};

// A folder name with a right-to-left override or a line break titles its tab with them shown, so
// the title cannot pass for another name.
TEST_F(TabTitleTest, ATitleShowsTheControlCharactersOfTheNameInIt) {
    const uint32_t rtl = add(files_group("/w/exe\u202Etxt.live"));
    const uint32_t lines = add(files_group("/w/new\nname"));
    const TabStripState state;
    EXPECT_EQ(tab_row_model(wb, *wb.tab(rtl), state, false).title, "Files · exe\\u{202E}txt.live");
    EXPECT_EQ(tab_row_model(wb, *wb.tab(lines), state, false).title, "Files · new\\nname");
}

}  // namespace
}  // namespace zephrin::tab_strip

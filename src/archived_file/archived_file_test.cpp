// The member view as a user meets it: the text of a ZIP member is shown and cannot be edited.

#include "archived_file/archived_file.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <span>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::archived_file {
namespace {

struct Host {
    std::optional<gui::Entity<ArchivedFile>> file;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        if (!file)
            return gui::div();
        return gui::div().size_full().child(gui::view(*file));
    }
};

void make_zip(const std::filesystem::path& path, const std::string& name, const std::string& text) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(z);
    // The source holds the bytes until the close writes them.
    std::string copy = text;
    zip_source_t* s = zip_source_buffer(z, copy.data(), copy.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(z), 0);
}

// A text member of a ZIP, shown in a window of its own.
struct ArchivedFileView : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"archived-view"};
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<ArchivedFile>> file;

    std::optional<gui::Entity<Host>> host;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        host = cx.new_entity<Host>(Host{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(*host), {700, 400}));
        show("docs/readme.md", "hello from the zip\n");
    }
    // Shows the member `name` of a new archive that holds it with `bytes`.
    void show(const std::string& name, const std::string& bytes) {
        make_zip(dir / "pack.zip", name, bytes);
        file = cx.new_entity<ArchivedFile>([&](gui::Context<ArchivedFile>& c) {
            return ArchivedFile(app_state::Member{dir / "pack.zip", name}, window->window(), c);
        });
        cx.update(*host, [&](Host& h, gui::Context<Host>& c) {
            h.file = file;
            c.notify();
        });
        for (int i = 0; i < 4; ++i) {
            window->run_until_parked();
            window->draw();
        }
    }
};

// The header says "Read-only", and so it is: typed keys, a paste of text and a cut change
// nothing, whatever has the focus inside the view.
TEST_F(ArchivedFileView, AMembersTextCannotBeEdited) {
    ASSERT_EQ(cx.read(*file).content(), ArchivedContent::Text);
    const auto& editor = cx.read(*file).editor();
    ASSERT_TRUE(editor);
    window->simulate_click({200, 60});
    window->simulate_keystrokes("ctrl-a");
    window->simulate_input("typed over");
    window->simulate_keystrokes("backspace enter ctrl-x");
    window->run_until_parked();
    window->draw();
    EXPECT_EQ(cx.read(*editor).text_string(), "hello from the zip\n");
}

// A picture with nothing to show it in is named instead: the name comes from the archive, so its
// override shows as an escape.
TEST_F(ArchivedFileView, APictureWithoutAViewerShowsItsNameWithItsControlsAsEscapes) {
    show("pics/a\u202Egnp.png", "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(cx.read(*file).content(), ArchivedContent::Image);
    const std::string tree = window->element_tree();
    EXPECT_NE(tree.find("text \"a\\u{202E}gnp.png\""), std::string::npos) << tree;
    EXPECT_EQ(tree.find("\u202E"), std::string::npos) << tree;
}

// The member's code is 0.8125 rem on a line of 1.4 times that: it grows with the zoom.
TEST_F(ArchivedFileView, TheTextFollowsTheRemSize) {
    ASSERT_EQ(cx.read(*file).content(), ArchivedContent::Text);
    const auto editor = *cx.read(*file).editor();
    for (float rem : {16.f, 22.f}) {
        window->window().set_rem_size(rem);
        window->run_until_parked();
        window->draw();
        const auto& painted = cx.read(editor).last_layout();
        ASSERT_TRUE(painted && !painted->lines.empty() && !painted->lines[0].rows.empty());
        EXPECT_FLOAT_EQ(painted->lines[0].rows[0].layout->font_size, 0.8125f * rem);
        EXPECT_NEAR(painted->line_height, 1.4f * 0.8125f * rem, 0.01f);
    }
}

}  // namespace
}  // namespace zephrin::archived_file

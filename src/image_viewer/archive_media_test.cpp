// Pictures inside a ZIP as the member view shows them: the picture takes the view's own focus,
// so the zoom keys the pane receives zoom the picture.

#include <gtest/gtest.h>
#include <zip.h>

#include <span>

#include "archived_file/archived_file.h"
#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "common/actions.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/platform/image_decoder.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "image_viewer/document_media.h"

namespace zephrin::image_viewer {
namespace {

// The root of the test window. The member view needs a window to be constructed and the window
// needs a root, so the host starts empty and gets its file afterwards.
struct MemberHost {
    std::optional<gui::Entity<archived_file::ArchivedFile>> file;
    gui::AnyElement render(gui::Window&, gui::Context<MemberHost>&) {
        if (!file)
            return gui::div();
        return gui::div().size_full().child(gui::view(*file));
    }
};

TEST(ArchivedPicture, TheZoomKeysOfTheMemberViewZoomItsPicture) {
    gui::TestAppContext cx;
    zephrin::testing::install_builtin_fonts(cx.app());
    components::theme::Theme::install(cx.app());
    install(cx.app());
    zephrin::testing::TempDir dir("archived-picture");
    // 40 by 20 pixels of four bytes each make the 3200 bytes.
    auto png =
        gui::encode_png(*gui::ImageData::from_bgra(40, 20, std::vector<uint8_t>(3200, 0x80)));
    ASSERT_TRUE(png.ok());
    {
        int error = 0;
        zip_t* z = zip_open((dir / "pics.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_TRUE(z);
        auto* copy = new std::string(*png);
        // The last argument 0 leaves the buffer with the caller, and libzip reads it only when the
        // archive is written. The copy therefore has to live until zip_close has returned.
        zip_source_t* s = zip_source_buffer(z, copy->data(), copy->size(), 0);
        // The name has to match the one given to app_state::Member below, or the view would look
        // for a member that does not exist.
        ASSERT_GE(zip_file_add(z, "shot.png", s, ZIP_FL_ENC_UTF_8), 0);
        ASSERT_EQ(zip_close(z), 0);
        delete copy;
    }

    auto host = cx.new_entity<MemberHost>(MemberHost{});
    auto window = gui::TestWindow::open(cx, gui::root_view(host), {700, 400});
    auto file = cx.new_entity<archived_file::ArchivedFile>(
        [&](gui::Context<archived_file::ArchivedFile>& c) {
            return archived_file::ArchivedFile(app_state::Member{dir / "pics.zip", "shot.png"},
                                               window.window(), c);
        });
    cx.update(host, [&](MemberHost& h, gui::Context<MemberHost>& c) {
        h.file = file;
        // Marks the host as changed, so the next draw renders the file in place of the empty div.
        c.notify();
    });
    // The picture loads in the background and takes a few rounds of running tasks and drawing to
    // appear. The loop ends as soon as the picture has bounds, and after 20 rounds at the latest,
    // so a load that never finishes fails the assertions below and does not hang.
    for (int i = 0; i < 20 && !window.element_bounds("div#image-view"); ++i) {
        window.run_until_parked();
        window.draw();
    }
    ASSERT_EQ(cx.read(file).content(), archived_file::ArchivedContent::Image);
    ASSERT_TRUE(window.element_bounds("div#image-view")) << window.element_tree();
    // The pane focuses its member view; the zoom keys then belong to the picture.
    cx.read(file).focus(window.window(), cx.app());
    // Lets the focus change settle and draws again before the action is sent, as the action is
    // meant for what now has the focus.
    window.run_until_parked();
    window.draw();
    // The focus was given to the member view, not to the picture. The action is taken up because
    // the picture was created with that same focus handle.
    EXPECT_TRUE(window.window().dispatch_action(::zoom::ZoomIn{}));
}

}  // namespace
}  // namespace zephrin::image_viewer

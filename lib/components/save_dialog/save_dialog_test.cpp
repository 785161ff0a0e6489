/*
 * Checks the path, crumb and height functions with plain values, then drives a real dialog inside
 * a test window. The fixture builds a popup host, a root view, a name field and the dialog, and
 * records the paths of SaveRequested events without answering them. An accepted save therefore
 * stays pending until a test calls `finish_saving` itself. Tests call `open` first, then act
 * through `type` and `click`, which both let the window settle before returning.
 */
#include "components/save_dialog/save_dialog.h"

#include <gtest/gtest.h>

#include "components/popup/popup_host.h"
#include "components/root.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::save_dialog {
namespace {

// In the table a null `path` marks a case that must fail with `error`. The cases cover both sides
// of each rule, such as "~/notes.txt", which expands, beside "~notes.txt", which does not.
TEST(ResolveSavePath, NamesAreCheckedThenJoinedToTheFolder) {
    const std::optional<std::string> home = std::string("/home/ada");
    struct Case {
        const char* name;
        const char* directory;
        const char* path;  // or null when an error is expected
        std::string_view error;
    };
    const Case cases[] = {
        {"notes.txt", "/tmp/a", "/tmp/a/notes.txt", {}},
        {"notes.txt", "/tmp/a/", "/tmp/a/notes.txt", {}},
        {"notes.txt", "", "notes.txt", {}},
        {"sub/notes.txt", "/tmp/a", "/tmp/a/sub/notes.txt", {}},
        {"~/notes.txt", "/tmp/a", "/home/ada/notes.txt", {}},
        {"~notes.txt", "/tmp/a", "/tmp/a/~notes.txt", {}},
        {"/var/x.txt", "/tmp/a", "/var/x.txt", {}},
        {"a:b.txt", "/tmp/a", nullptr, kBadCharacters},
        {"a\tb.txt", "/tmp/a", nullptr, kBadCharacters},
        {"a\u007fb", "/tmp/a", nullptr, kBadCharacters},
        {"a\u0085b", "/tmp/a", nullptr, kBadCharacters},
        {"", "/tmp/a", nullptr, kNoFilename},
        {"sub/", "/tmp/a", nullptr, kNoFilename},
        {"sub/   ", "/tmp/a", nullptr, kNoFilename},
        {"sub/\u3000", "/tmp/a", nullptr, kNoFilename},
        {"..", "/tmp/a", nullptr, kNoFilename},
        {".", "/tmp/a", nullptr, kNoFilename},
        {"~", "/tmp/a", nullptr, kNoFilename},
        {"sub/..", "/tmp/a", nullptr, kNoFilename},
    };
    for (const auto& c : cases) {
        auto r = resolve_save_path(c.name, c.directory, home);
        if (c.path) {
            // The ASSERT has to come first, as `std::get` throws when the variant holds the other
            // type.
            ASSERT_TRUE(std::holds_alternative<SavePath>(r)) << c.name;
            EXPECT_EQ(std::get<SavePath>(r).path, c.path) << c.name;
        } else {
            ASSERT_TRUE(std::holds_alternative<SaveError>(r)) << c.name;
            EXPECT_EQ(std::get<SaveError>(r).message, c.error) << c.name;
        }
    }
    // Kept out of the table because its cases share a home directory that is set.
    auto no_home = resolve_save_path("~/notes.txt", "/tmp", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<SaveError>(no_home));
    EXPECT_EQ(std::get<SaveError>(no_home).message, kNoHome);
}

TEST(SaveCrumbs, StartAtHomeOrAtTheRoot) {
    const std::optional<std::string> home = std::string("/home/ada");
    EXPECT_EQ(save_crumbs("/home/ada", home), (std::vector<Crumb>{{"/home/ada", "Home"}}));
    EXPECT_EQ(save_crumbs("/home/ada/src/app", home),
              (std::vector<Crumb>{
                  {"/home/ada", "Home"}, {"/home/ada/src", "src"}, {"/home/ada/src/app", "app"}}));
    // "/home/adam" begins with the text of the home path but is a different folder, so the crumbs
    // must start at "/".
    EXPECT_EQ(save_crumbs("/home/adam/x", home),
              (std::vector<Crumb>{
                  {"/", "/"}, {"/home", "home"}, {"/home/adam", "adam"}, {"/home/adam/x", "x"}}));
    EXPECT_EQ(save_crumbs("/tmp", home), (std::vector<Crumb>{{"/", "/"}, {"/tmp", "tmp"}}));
    EXPECT_EQ(save_crumbs("/", std::nullopt), (std::vector<Crumb>{{"/", "/"}}));
}

// The raw heights are 10, 120 and 2210, so the three lines cover the lower bound, the unclamped
// middle and the upper bound.
TEST(SaveCrumbs, FolderListHeightStaysWithinItsBounds) {
    EXPECT_FLOAT_EQ(folder_list_height(0, 16), 66);
    EXPECT_FLOAT_EQ(folder_list_height(5, 16), 120);
    EXPECT_FLOAT_EQ(folder_list_height(100, 16), 360);
}

// A minimal view that fills the window and draws the popup host, without which an opened dialog
// would have no element bounds to click.
struct Owner {
    gui::Entity<popup::PopupHost> host;
    gui::AnyElement render(gui::Window&, gui::Context<Owner>&) {
        return gui::div().size_full().child(gui::view(host));
    }
};

// Members are destroyed in reverse order, so the subscriptions and entity handles go before `cx_`,
// the context they were created in. The optionals are empty until `open` fills them.
class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override { components::testing::install_widget_environment(cx_); }
    // The order matters: the window needs the root view, the name field needs the window, and the
    // dialog needs the name field. Without `folders` the dialog shows the notice text instead of a
    // tree.
    void open(std::optional<FolderList> folders = std::nullopt) {
        host_ = cx_.new_entity<popup::PopupHost>(popup::PopupHost());
        owner_ = cx_.new_entity<Owner>(Owner{*host_});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*owner_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {640, 480}));
        gui::Window& w = window_->window();
        input_ = cx_.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(w, icx).placeholder("Name");
            });
        dialog_ = cx_.app().new_entity<SaveDialog>([&](gui::Context<SaveDialog>& dcx) {
            return SaveDialog("/tmp/a", *input_, std::move(folders), "Folders are unavailable", w,
                              dcx);
        });
        // The subscription is stored because dropping it would end the recording.
        subs_.push_back(cx_.app().subscribe<SaveRequested>(
            *dialog_, [this](const auto&, const SaveRequested& r, gui::App&) {
                requests_.push_back(r.path);
            }));
        cx_.update(*host_, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
            h.open(*dialog_, {popup::AnchorKind::Modal}, w, hcx);
        });
        window_->run_until_parked();
    }
    // Replaces the whole value instead of appending, so `type("ab")` after `type("a:b")` leaves
    // "ab".
    void type(const char* text) {
        cx_.update(*input_,
                   [&](components::InputState& s, gui::Context<components::InputState>& icx) {
                       s.set_value(text, icx);
                   });
        window_->run_until_parked();
    }
    // Clicks the centre of the element: one at x 100 with width 72 is hit at x 136. A missing
    // element ends only this helper, since ASSERT_TRUE returns from the function it is in.
    void click(std::string_view element) {
        auto b = window_->element_bounds(element);
        ASSERT_TRUE(b) << element;
        window_->simulate_click(
            {b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        window_->run_until_parked();
    }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<popup::PopupHost>> host_;
    std::optional<gui::Entity<Owner>> owner_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
    std::optional<gui::Entity<components::InputState>> input_;
    std::optional<gui::Entity<SaveDialog>> dialog_;
    std::vector<gui::Subscription> subs_;
    std::vector<std::string> requests_;
};

TEST_F(SaveDialogTest, ABadNameShowsItsErrorAndEditingTakesItAway) {
    open();
    type("a:b");
    click("div#save-file");
    EXPECT_EQ(cx_.read(*dialog_).error, std::optional<std::string>(kBadCharacters));
    EXPECT_TRUE(window_->element_bounds("div#save-error"));
    EXPECT_TRUE(requests_.empty());
    // The new text raises a Change event, and the dialog drops its error on that without waiting
    // for another save.
    type("ab");
    EXPECT_FALSE(cx_.read(*dialog_).error);
}

TEST_F(SaveDialogTest, ASecondSaveWhileOneIsPendingDoesNothing) {
    open();
    type("notes.txt");
    click("div#save-file");
    EXPECT_EQ(requests_, std::vector<std::string>{"/tmp/a/notes.txt"});
    EXPECT_TRUE(cx_.read(*dialog_).saving);
    EXPECT_TRUE(cx_.read(*input_).disabled());
    // Enter has to reach the name field for this to test the keyboard route, so the field is
    // focused explicitly first.
    window_->window().focus(cx_.read(*input_).focus_handle());
    window_->simulate_keystroke("enter");
    window_->run_until_parked();
    click("div#save-file");
    // Neither Enter nor the second click may add a request, so the count stays at the one from the
    // first click.
    EXPECT_EQ(requests_.size(), 1u);
    // The owner's failure brings the dialog back, with the message and the name kept.
    cx_.update(*dialog_, [](SaveDialog& d, gui::Context<SaveDialog>& dcx) {
        d.finish_saving("Disk full", dcx);
    });
    window_->run_until_parked();
    EXPECT_FALSE(cx_.read(*input_).disabled());
    EXPECT_EQ(cx_.read(*input_).text_string(), "notes.txt");
    // The name was kept and `saving` is off again, so the same click now produces a second
    // request.
    click("div#save-file");
    EXPECT_EQ(requests_.size(), 2u);
}

TEST_F(SaveDialogTest, ConfirmingAFolderInTheTreeSavesUntilTheDialogIsGone) {
    // The tree's confirm listeners, as a folder tree would keep them.
    auto listeners = std::make_shared<std::vector<std::function<void(gui::Window&, gui::App&)>>>();
    // `visible_rows`, `font_size` and `navigate_to` stay empty, which also exercises the dialog's
    // fallbacks for a partly filled FolderList.
    FolderList tree;
    tree.root = [](const gui::App&) { return std::optional<std::string>("/tmp/a"); };
    tree.render = [](gui::Window&, gui::App&) -> gui::AnyElement { return gui::div().id("tree"); };
    // Dropping the returned subscription clears the list, so an empty `listeners` later proves
    // that the dialog let go of it.
    tree.on_confirm = [listeners](std::function<void(gui::Window&, gui::App&)> confirmed) {
        listeners->push_back(std::move(confirmed));
        return gui::Subscription([listeners] { listeners->clear(); });
    };
    open(std::move(tree));
    ASSERT_EQ(listeners->size(), 1u);
    type("notes.txt");
    (*listeners)[0](window_->window(), cx_.app());
    window_->run_until_parked();
    EXPECT_EQ(requests_, std::vector<std::string>{"/tmp/a/notes.txt"});

    click("div#save-cancel");
    // The fixture holds a strong handle of its own, so closing the popup alone would not release
    // the dialog and its subscriptions.
    dialog_.reset();
    window_->run_until_parked();
    EXPECT_TRUE(listeners->empty()) << "the dialog stops listening when it goes";
}

// No test code handles DismissEvent here, so the popup host must close in response to it, and no
// save may be requested.
TEST_F(SaveDialogTest, CancelClosesTheDialog) {
    open();
    EXPECT_TRUE(cx_.read(*host_).is_open());
    click("div#save-cancel");
    EXPECT_FALSE(cx_.read(*host_).is_open());
    EXPECT_TRUE(requests_.empty());
}

}  // namespace
}  // namespace zephrin::save_dialog

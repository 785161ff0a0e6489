// A page's view under overlays: shown, asked for a still image, masked with the image painted,
// shown again; late images dropped.

#include "web_browser/bridge/page_cover.h"

#include <gtest/gtest.h>

namespace zephrin::web_browser {
namespace {

// A platform view that records what it was told.
struct FakeView final : gui::NativeView {
    // Starts out on screen, because PageCover asks for an image only when the inner view reports
    // itself shown.
    bool shown{true};
    bool input_blocked{false};
    bool covered_fully{false};
    int covers{0};
    // Nothing here changes this by itself, so a false from PageCover::stepped_aside in these tests
    // comes from its Snapshot state and not from the view.
    bool aside{true};

    // Counts the covers passed on, so a test can tell a frame that reached the view from one that
    // PageCover held back.
    void apply_cover(const gui::NativeCover& cover) override {
        ++covers;
        covered_fully = cover.full;
        input_blocked = cover.covered;
    }
    void hide() override { shown = false; }
    void set_bounds(gui::Bounds<>) override {}
    void set_shown(bool s) override { shown = s; }
    // Leaves `covers` alone: blocking input at the start of a snapshot is not counted as an
    // applied cover.
    void set_cut_outs(std::vector<gui::Bounds<>>, bool blocked) override {
        covered_fully = false;
        input_blocked = blocked;
    }
    void focus() override {}
    void move_to(gui::NativeContentHost&) override {}
    gui::Bounds<> bounds() const override { return {}; }
    bool is_shown() const override { return shown; }
    bool is_input_blocked() const override { return input_blocked; }
    std::optional<std::vector<gui::Bounds<>>> mask() const override { return std::nullopt; }
    bool stepped_aside() const override { return aside; }
};

gui::NativeCover full_cover() {
    gui::NativeCover c;
    c.covered = true;
    c.full = true;
    return c;
}

// `cover` is declared last because members are initialised in order: it takes `view`, and its
// callbacks write to `asked` and `changed`.
struct PageCoverTest : ::testing::Test {
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::vector<uint64_t> asked;
    int changed{0};
    PageCover cover{view, [this](uint64_t g) { asked.push_back(g); }, [this] { ++changed; }};

    std::shared_ptr<const gui::ImageData> image() {
        return gui::ImageData::from_premultiplied_bgra(1, 1, {1, 2, 3, 255});
    }
    // One painted frame. The bounds must be placed before the cover is applied, since PageCover
    // copies the image size from the last placed bounds when it enters Snapshot.
    void frame(const gui::NativeCover& c) {
        cover.place({{10, 20}, {300, 200}});
        cover.apply_cover(c);
    }
};

TEST_F(PageCoverTest, AMenuOverThePageShowsItsImageOnceTheImageIsThere) {
    cover.set_loaded();
    frame({});
    EXPECT_EQ(cover.presence(), Presence::Shown);
    EXPECT_TRUE(cover.stepped_aside());

    frame(full_cover());
    EXPECT_EQ(cover.presence(), Presence::Snapshot);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(view->shown) << "the page stays in sight while its image is made";
    EXPECT_FALSE(view->covered_fully);
    EXPECT_TRUE(view->input_blocked) << "but takes no clicks";
    EXPECT_FALSE(cover.stepped_aside()) << "the menu waits, transparent";
    // The count is 1 here, from the uncovered frame; the covered one only reached set_cut_outs.
    const int covers = view->covers;
    frame(full_cover());
    EXPECT_EQ(asked.size(), 1u) << "one request per covering";
    EXPECT_EQ(view->covers, covers) << "nothing applied while waiting";

    // The arrival changes the state and reports news, but does not touch the view. Only the next
    // frame hands the cover on.
    cover.snapshot_arrived(asked[0], image());
    EXPECT_EQ(cover.presence(), Presence::Masked);
    EXPECT_EQ(changed, 1);
    ASSERT_TRUE(cover.image());
    EXPECT_EQ(cover.image_size(), (gui::Size<>{300, 200}));
    frame(full_cover());
    EXPECT_TRUE(view->covered_fully) << "now the view steps aside";
    EXPECT_TRUE(cover.stepped_aside());

    // Uncovering drops the held image, which is the second call of `changed`, and passes the empty
    // cover to the view.
    frame({});
    EXPECT_EQ(cover.presence(), Presence::Shown);
    EXPECT_FALSE(cover.image());
    EXPECT_EQ(changed, 2) << "the page stops painting the image";
    EXPECT_FALSE(view->covered_fully);
}

TEST_F(PageCoverTest, AnImageThatComesAfterItsOverlayWentIsDropped) {
    cover.set_loaded();
    // Covering raises the generation from 0 to 1 and asks with 1; the uncovered frame after it
    // raises it to 2, so answer 1 no longer matches. `changed` stays at 0 because no image was
    // ever held.
    frame(full_cover());
    ASSERT_EQ(asked.size(), 1u);
    frame({});
    cover.snapshot_arrived(asked[0], image());
    EXPECT_EQ(cover.presence(), Presence::Shown);
    EXPECT_FALSE(cover.image());
    EXPECT_EQ(changed, 0);
    // Covered again: a new request, and only its answer counts.
    frame(full_cover());
    // The second covering asks with generation 3. Answer 1 is still refused although the state is
    // Snapshot again, which shows that the state alone does not decide.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0], asked[1]);
    cover.snapshot_arrived(asked[0], image());
    EXPECT_EQ(cover.presence(), Presence::Snapshot);
    cover.snapshot_arrived(asked[1], nullptr);
    EXPECT_EQ(cover.presence(), Presence::Masked) << "no image still lets the view step aside";
    EXPECT_FALSE(cover.image());
}

TEST_F(PageCoverTest, AViewWithNothingShownStepsAsideAtOnce) {
    struct Case {
        bool loaded;
        bool shown;
        bool detached;
    };
    // Each case breaks just one condition for asking: nothing loaded, view not shown, or the
    // request callback cleared by detach.
    for (const Case& c :
         {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        auto v = std::make_shared<FakeView>();
        v->shown = c.shown;
        std::vector<uint64_t> requests;
        PageCover p(
            v, [&](uint64_t g) { requests.push_back(g); }, [] {});
        if (c.loaded)
            p.set_loaded();
        if (c.detached)
            p.detach();
        // No bounds are placed first, as this path never reads the size. The cover reaches the
        // view within this same call, without a second frame.
        p.apply_cover(full_cover());
        EXPECT_EQ(p.presence(), Presence::Masked);
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(v->covered_fully);
    }
}

TEST_F(PageCoverTest, HidingDropsTheImage) {
    cover.set_loaded();
    frame(full_cover());
    // No further frame follows, so the image is held while the view is not yet covered; hiding
    // must drop it from there too.
    cover.snapshot_arrived(asked[0], image());
    ASSERT_TRUE(cover.image());
    cover.hide();
    EXPECT_EQ(cover.presence(), Presence::Hidden);
    EXPECT_FALSE(cover.image());
    EXPECT_FALSE(view->shown);
}

}  // namespace
}  // namespace zephrin::web_browser

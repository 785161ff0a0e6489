#include "chat/pending/pending_strip.h"

#include <gtest/gtest.h>

namespace zephrin::chat::pending {
namespace {

using namespace std::chrono_literals;

TEST(PendingStrip, Labels) {
    struct Case {
        std::string text;
        size_t images;
        std::string want;
    } cases[] = {
        {"fix the bug", 0, "fix the bug"},
        {"fix\n\tthe   bug", 0, "fix the bug"},
        {"  \u00a0padded\u2003 ", 1, "padded"},
        {"", 2, "2 image(s)"},
        {" \n ", 1, "1 image(s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pending_label(c.text, c.images), c.want) << c.text;
}

// A paused queue keeps its prompts without keeping the chat busy, so the stop button goes and the
// strip can offer "Resume"; prompts already on their way still count.
TEST(PendingStrip, PausedPromptsAreNotUndelivered) {
    auto prompt = [](uint64_t id, agent::PromptStatus status) {
        agent::PendingPrompt p;
        p.prompt.id = id;
        p.status = std::move(status);
        return p;
    };
    const std::vector<agent::PendingPrompt> queued = {prompt(1, agent::PromptStatus::queued()),
                                                      prompt(2, agent::PromptStatus::queued())};
    const std::vector<agent::PendingPrompt> mixed = {prompt(1, agent::PromptStatus::sending()),
                                                     prompt(2, agent::PromptStatus::queued())};
    // What a lost connection leaves: the prompt it was delivering failed, the next one queued.
    const std::vector<agent::PendingPrompt> lost = {
        prompt(1, agent::PromptStatus::failed("Connection lost; delivery is unconfirmed.")),
        prompt(2, agent::PromptStatus::queued())};
    struct Case {
        const std::vector<agent::PendingPrompt>* prompts;
        bool paused;
        size_t want;
    } cases[] = {
        {&queued, false, 2}, {&queued, true, 0}, {&mixed, false, 2},
        {&mixed, true, 1},   {&lost, true, 0},   {&lost, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(undelivered_prompts(*c.prompts, c.paused), c.want)
            << c.paused << " " << c.prompts->size();
}

TEST(PendingStrip, ImageStacks) {
    struct Case {
        size_t images;
        ImageStack want;
    } cases[] = {
        {0, {0, 0, 0, 0}},   {1, {1, 32, 32, 0}}, {2, {2, 38, 34, 0}},
        {4, {4, 50, 38, 0}}, {6, {4, 50, 38, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_stack(c.images), c.want) << c.images;
}

TEST(PendingStrip, DropsStayInTheirChat) {
    const PendingDrag drag{"second", 7, 2};
    EXPECT_TRUE(accepts_drop(drag, 7, 1));
    EXPECT_FALSE(accepts_drop(drag, 7, 2)) << "a prompt is not dropped on itself";
    EXPECT_FALSE(accepts_drop(drag, 8, 1)) << "another chat's strip";
}

// The first click closes over 0.3 s; a click during the transition reverses from where it is.
TEST(PendingStrip, Fold) {
    const gui::TimePoint t0{};
    PendingFold fold;
    EXPECT_EQ(fold.progress(t0), 1.f);
    EXPECT_FALSE(fold.animating(t0));
    fold.toggle(t0);
    EXPECT_FALSE(fold.expanded);
    EXPECT_TRUE(fold.animating(t0 + 100ms));
    const float at_100 = fold.progress(t0 + 100ms);
    EXPECT_GT(at_100, 0.f);
    EXPECT_LT(at_100, 1.f);
    EXPECT_EQ(fold.progress(t0 + 300ms), 0.f);
    fold.toggle(t0 + 100ms);
    EXPECT_TRUE(fold.expanded);
    EXPECT_NEAR(fold.progress(t0 + 100ms), at_100, 1e-4f);
    EXPECT_GT(fold.progress(t0 + 150ms), at_100);
}

}  // namespace
}  // namespace zephrin::chat::pending

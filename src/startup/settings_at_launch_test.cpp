/*
 * Runs the launch loading on real files in a temporary directory and checks three things together:
 * the settings in memory, the notice, and the bytes left on disk. Whether a writer exists
 * separates the two outcomes, since settings without one can change in memory but never touch the
 * file. Tests that expect a write take the writer out and close it before they read the file back.
 */
#include "startup/settings_at_launch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::startup {
namespace {

using namespace std::chrono_literals;
using zephrin::testing::read_file;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// Returns a reference, because toggle flips the flag through it.
bool& dotfiles_flag(settings::Config& c) {
    return c.show_dotfiles;
}

// The home override is built from the state directory's path, so the directory has to be declared
// first.
struct LaunchFixture : ::testing::Test {
    TempDir state{"state"};
    ScopedEnv home{"HOME", state.path().string()};
    std::filesystem::path config = state / "config.json";
};

TEST_F(LaunchFixture, MissingFileIsCreatedWithDefaultsAndNoNotice) {
    auto s = load_settings_at_launch(state.path());
    EXPECT_TRUE(s.has_writer());
    EXPECT_FALSE(s.take_notice());
    // Compared with the serialized defaults as a whole, so the file created must be complete and
    // not an empty object.
    EXPECT_EQ(read_file(config), settings::Config::make_default().serialize());
}

TEST_F(LaunchFixture, ChangesReachTheFileThroughTheWriter) {
    write_file(config, "{}");
    auto s = load_settings_at_launch(state.path());
    ASSERT_TRUE(s.has_writer());
    EXPECT_EQ(read_file(config), "{}");  // not rewritten until the first change
    EXPECT_TRUE(s.toggle(dotfiles_flag));
    EXPECT_TRUE(s.toggle(dotfiles_flag));
    EXPECT_FALSE(s.update([](settings::Config&) {}));  // equal: nothing submitted
    auto writer = s.take_writer();
    ASSERT_TRUE(writer);
    // Two toggles make two submissions even though they cancel out; the update that changed
    // nothing adds none.
    EXPECT_EQ(writer->submitted(), 2u);
    // Writes happen on the writer's thread, so the file is read only after this.
    writer->flush_and_close();
    auto back = settings::Config::deserialize(read_file(config));
    ASSERT_TRUE(back.ok());
    EXPECT_FALSE(back->show_dotfiles);  // toggled twice: back where it was
    // The file began as an empty object, so finding this key shows that the whole record is
    // written, not just the changed field.
    EXPECT_NE(read_file(config).find("\"commit_message\""), std::string::npos);
}

TEST_F(LaunchFixture, UnusableFilesFallBackToDefaultsAndStayByteForByte) {
    // Two braces and 65534 spaces make exactly 65536 bytes, the largest size accepted; one more
    // space tips it over.
    std::string exactly_64k = "{" + std::string(65536 - 2, ' ') + "}";
    std::string over_64k = exactly_64k + " ";
    struct Case {
        std::string text;
        std::string notice;  // empty: loads fine
    } cases[] = {
        {"", "Settings unavailable: "},
        {"{\"font_size\": 1, \"font_size\": 2}",
         "Settings unavailable: duplicate field `font_size`"},
        {"{\"font_size\": 7.9}", "Settings unavailable: Font sizes must be between 8 and 40"},
        {over_64k, "Settings unavailable: Config exceeds 64 KiB"},
        {exactly_64k, ""},
    };
    for (const auto& c : cases) {
        write_file(config, c.text);
        auto s = load_settings_at_launch(state.path());
        auto notice = s.take_notice();
        if (c.notice.empty()) {
            EXPECT_FALSE(notice) << *notice;
            EXPECT_TRUE(s.has_writer());
            continue;
        }
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->starts_with(c.notice)) << *notice;
        EXPECT_FALSE(s.has_writer());
        // With no writer the change must show in the config while the file keeps its unusable
        // text.
        s.toggle(dotfiles_flag);  // in memory only
        EXPECT_TRUE(s.config().show_dotfiles);
        EXPECT_EQ(read_file(config), c.text);
    }
}

TEST_F(LaunchFixture, SymbolicLinkIsRefusedAndLeftInPlace) {
    write_file(state / "real.json", "{}");
    std::filesystem::create_symlink(state / "real.json", config);
    // The link's target is a valid config, so the refusal can only come from the link itself.
    auto s = load_settings_at_launch(state.path());
    EXPECT_FALSE(s.has_writer());
    auto notice = s.take_notice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("Settings unavailable: ")) << *notice;
    EXPECT_TRUE(std::filesystem::is_symlink(config));
}

TEST_F(LaunchFixture, UnavailableStateDirectoryGivesItsErrorAndNoWriter) {
    auto s = load_settings_at_launch(
        Result<std::filesystem::path>(Error("Home directory is unavailable")));
    EXPECT_FALSE(s.has_writer());
    EXPECT_EQ(s.take_notice(), "Settings unavailable: Home directory is unavailable");
}

TEST_F(LaunchFixture, AWriteFailureIsPostedOnTheNoticeChannel) {
    write_file(config, "{}");
    auto s = load_settings_at_launch(state.path());
    // The writer validates every record again; an out-of-range value fails the write.
    s.update([](settings::Config& c) { c.font_size = 99; });
    auto writer = s.take_writer();
    ASSERT_TRUE(writer);
    // Taken before the writer is closed, so that the failure can be awaited while the writer is
    // still running.
    auto failures = writer->failures();
    auto message = failures.receive_for(5s);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "Cannot save settings: Font sizes must be between 8 and 40");
    ::testing::internal::CaptureStderr();
    // The message has already been received from the channel, yet closing the writer also reports
    // the failure on stderr.
    writer->flush_and_close();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Cannot save settings: Font sizes must be between 8 and 40\n");
    // The rejected record must not have replaced or truncated the earlier file.
    EXPECT_EQ(read_file(config), "{}");
}

}  // namespace
}  // namespace zephrin::startup

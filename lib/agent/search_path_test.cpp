/*
 * Pins down how the executable search path is built from the environment, joined into one string
 * and searched. The building cases set PATH and HOME first, since the list depends on both, and
 * compare entries as plain strings. The lookup case lays out real files in a temporary folder, one
 * obstacle per folder, so that a single entry can match.
 */
#include "agent/search_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

std::vector<std::string> strings(const SearchPath& path) {
    std::vector<std::string> out;
    for (const auto& p : path)
        out.push_back(p.string());
    return out;
}

TEST(SearchPath, Building) {
    {
        ScopedEnv path("PATH", std::nullopt);
        ScopedEnv home("HOME", "/home/a/");
        EXPECT_EQ(strings(agent_search_path()),
                  (std::vector<std::string>{"/home/a/.local/bin", "/opt/homebrew/bin",
                                            "/usr/local/bin", "/usr/bin", "/bin"}));
    }
    {
        // Duplicates stay: /usr/bin is listed once from PATH and again among the fixed folders.
        ScopedEnv path("PATH", "/usr/bin");
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(strings(agent_search_path()),
                  (std::vector<std::string>{"/usr/bin", "/opt/homebrew/bin", "/usr/local/bin",
                                            "/usr/bin", "/bin"}));
        EXPECT_EQ(*join_search_path(agent_search_path()),
                  "/usr/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    }
    {
        // PATH set but empty differs from PATH unset: it yields one empty entry at the front.
        ScopedEnv path("PATH", "");
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(strings(agent_search_path())[0], "");
    }
    {
        ScopedEnv path("PATH", "/a::/b");
        ScopedEnv home("HOME", std::nullopt);
        auto p = strings(agent_search_path());
        EXPECT_EQ((std::vector<std::string>(p.begin(), p.begin() + 3)),
                  (std::vector<std::string>{"/a", "", "/b"}));
    }
}

// An entry holding the separator would read back as two, so the whole join fails.
TEST(SearchPath, JoinRefusesSeparatorInsideEntry) {
    EXPECT_FALSE(join_search_path({"/ok", "/a:b"}));
    EXPECT_EQ(*join_search_path({}), "");
}

TEST(SearchPath, FindExecutable) {
    TempDir dir("search");
    // A folder with execute permission must not pass for an executable.
    std::filesystem::create_directories(dir / "a/node");
    ::chmod((dir / "a/node").c_str(), 0755);
    std::filesystem::create_directories(dir / "b");
    // Created without execute permission, so the right name is not enough.
    std::ofstream(dir / "b/node") << "plain";
    std::filesystem::create_directories(dir / "c");
    std::ofstream(dir / "real") << "#!/bin/sh\n";
    ::chmod((dir / "real").c_str(), 0700);
    std::filesystem::create_symlink(dir / "real", dir / "c/node");
    SearchPath path{dir / "missing", dir / "a", dir / "b", dir / "c"};
    auto found = find_executable(path, "node");
    ASSERT_TRUE(found);
    // The result is the path of the link, not of its target.
    EXPECT_EQ(*found, dir / "c/node");
    EXPECT_FALSE(find_executable({dir / "a", dir / "b"}, "node"));
}

}  // namespace
}  // namespace zephrin::agent

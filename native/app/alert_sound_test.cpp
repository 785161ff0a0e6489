#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_glue.h"

namespace {

namespace fs = std::filesystem;

// A folder that stands for PATH, holding what the test puts on it.
struct FakePath {
    fs::path dir;
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakePath() {
        std::string tmpl = (fs::temp_directory_path() / "zephrin-sound-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        ::setenv("PATH", dir.c_str(), 1);
    }
    ~FakePath() {
        ::setenv("PATH", saved.c_str(), 1);
        fs::remove_all(dir);
    }
};

TEST(AlertSound, TheClipReachesThePlayerWhole) {
    FakePath path;
    fs::path fifo = path.dir / "heard";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream player(path.dir / "paplay");
        player << "#!/bin/sh\nexec /bin/cat > '" << fifo.string() << "'\n";
    }
    fs::permissions(path.dir / "paplay", fs::perms::owner_all);
    // Held open both ways, the pipe never reads as ended before the player's bytes come.
    int heard = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(heard, 0);
    // Larger than a pipe holds, so the feeding cannot happen in one write.
    static std::string clip(200 * 1024, '\0');
    for (size_t i = 0; i < clip.size(); ++i)
        clip[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(zephrin_play_sound(reinterpret_cast<const unsigned char*>(clip.data()), clip.size()));
    std::string got;
    char buffer[65536];
    while (got.size() < clip.size()) {
        ssize_t n = ::read(heard, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(heard);
    EXPECT_TRUE(got == clip);
}

TEST(AlertSound, WithoutAPlayerNothingStarts) {
    FakePath path;
    const unsigned char clip[] = {'R', 'I', 'F', 'F'};
    EXPECT_FALSE(zephrin_play_sound(clip, sizeof clip));
}

}  // namespace

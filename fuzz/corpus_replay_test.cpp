// Replays every committed corpus input of every fuzz target through the same entry the fuzzer
// calls, so an input that once crashed a reader keeps being checked by the ordinary suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_entries.h"

namespace zephrin::fuzz {
namespace {

namespace fs = std::filesystem;

class CorpusReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(CorpusReplay, EveryCommittedInputPasses) {
    const char* root = std::getenv("ZEPHRIN_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    fs::path dir = fs::path(root) / "fuzz" / "corpus" / GetParam().name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << dir;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A crash ends the program; the name on stderr tells which input did it.
        fprintf(stderr, "replaying %s\n", file.filename().c_str());
        GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephrin::fuzz

/*
 * Runs the orvik installer against a loopback HTTP server, with small shell scripts packed into
 * tar.gz archives in place of the real executable. The fixture points the state folder at a
 * temporary directory and the release host at the loopback server. A typical test publishes an
 * archive with its checksum file, calls the installer, then looks at the error, the version folder
 * and the request count. The bad-checksum and bad-archive tests also check that neither a version
 * folder nor a staging folder stays behind.
 */
#include "agent/orvik_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent/records/image_attachment.h"
#include "agent/test_support/fake_tools.h"
#include "agent/test_support/loopback_http.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using testing::LoopbackHttp;
using testing::TarGz;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

// The version lands inside single quotes in the script, so it must not contain a single quote
// itself.
std::string program_printing(const std::string& version) {
    return "#!/bin/sh\necho '" + version + "'\n";
}

// Members initialise in declaration order, so `root` has to stay ahead of `env` and `folder`,
// which build their paths from it.
class OrvikInstallTest : public ::testing::Test {
protected:
    TempDir root{"orvik"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", (root / "state").string()};
    AgentStores stores;
    LoopbackHttp http;
    // Spelled out by hand: install_orvik_harness is given no folder, so it has to arrive at this
    // same path by itself for the tests to pass.
    std::filesystem::path folder = root / "state/harnesses/orvik";

    void SetUp() override { set_orvik_release_host(stores, http.url()); }

    // The parse result is dereferenced unchecked, so `version` must be valid. "0.0.14" gives
    // "/v0.0.14/orvik-<platform>-<arch>.tar.gz".
    std::string archive_url(const std::string& version) {
        return "/" + orvik_archive_path(*SemVer::parse(version));
    }
    // Without a `checksum`, the served checksum file holds the archive's own digest followed by a
    // file name, so the download verifies.
    void publish(const std::string& version, const std::string& archive,
                 std::optional<std::string> checksum = {}) {
        http.serve(archive_url(version), archive);
        http.serve(archive_url(version) + ".sha256",
                   checksum.value_or(content_name(archive) + "  orvik.tar.gz\n"));
    }
    // `printed` is what the script reports, independent of the version it is published under, so a
    // test can make the two disagree.
    static std::string release(const std::string& printed) {
        return TarGz()
            .file("orvik", program_printing(printed))
            .file("LICENSE", "l")
            .file("THIRD_PARTY_NOTICES.md", "n")
            .bytes();
    }
    // Bypasses the installer. With `executable` false only the bare version folder exists, like an
    // install that never finished.
    void install_by_hand(const std::string& version, bool executable = true) {
        std::filesystem::create_directories(folder / version);
        if (executable)
            testing::write_script(folder / version / "orvik", program_printing(version));
    }
    // rfind with position 0 matches only at the start of the name. A missing folder counts as
    // zero, because directory_iterator would throw on it.
    size_t staging_folders() {
        size_t n = 0;
        if (!std::filesystem::exists(folder))
            return 0;
        for (auto& e : std::filesystem::directory_iterator(folder))
            n += e.path().filename().string().rfind(".partial-", 0) == 0;
        return n;
    }
};

// 0.0.13 is below the minimum. The beta and the 1.0.0 folder without a program both rank above
// 0.0.14, so picking the plain maximum would fail here.
TEST_F(OrvikInstallTest, NewestInstalledVersion) {
    install_by_hand("0.0.13");
    EXPECT_FALSE(newest_orvik_version(folder));
    install_by_hand("0.0.14");
    install_by_hand("0.1.0-beta.1");
    install_by_hand("1.0.0", false);
    EXPECT_EQ(newest_orvik_version(folder)->to_string(), "0.0.14");
}

// The old 0.0.13 does not count as installed, so a download must happen. The script prints
// "v0.0.14", which shows that a leading "v" passes the version check, and the extra README.md must
// not reach the version folder.
TEST_F(OrvikInstallTest, FirstInstallDownloadsVerifiesAndRuns) {
    install_by_hand("0.0.13");
    publish("0.0.14",
            TarGz()
                .file("README.md", "x")
                .file("orvik", program_printing("v0.0.14"))
                .file("LICENSE", "l")
                .file("THIRD_PARTY_NOTICES.md", "n")
                .bytes(),
            std::nullopt);
    auto program = install_orvik_harness(stores, ChildCancel{});
    ASSERT_TRUE(program.ok()) << program.error().to_string();
    EXPECT_EQ(*program, folder / "0.0.14/orvik");
    EXPECT_FALSE(std::filesystem::exists(folder / "0.0.14/README.md"));
    struct stat st {};
    ASSERT_EQ(::stat(program->c_str(), &st), 0);
    // The mask drops the file type bits and leaves only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(staging_folders(), 0u);
    // Installed: the next call does not touch the network.
    ASSERT_TRUE(install_orvik_harness(stores, ChildCancel{}).ok());
    EXPECT_EQ(http.requests(archive_url("0.0.14")), 1);
}

TEST_F(OrvikInstallTest, UpperCaseChecksumWithFileName) {
    auto archive = release("0.0.14");
    std::string sum = content_name(archive);
    // Only the hex letters change; the comparison must ignore their case.
    for (auto& c : sum)
        c = static_cast<char>(std::toupper(c));
    publish("0.0.14", archive, sum + "  orvik-linux.tar.gz\n");
    EXPECT_TRUE(
        download_orvik_release(stores, folder, *SemVer::parse("0.0.14"), ChildCancel{}).ok());
}

TEST_F(OrvikInstallTest, BadChecksumsNeverRunTheDownload) {
    // `archive_fetched` pins the order of the steps: a malformed checksum is refused before the
    // archive is requested, while 64 valid digits that do not match can only be found wrong after
    // the download.
    struct Case {
        std::string checksum;
        std::string message;
        bool archive_fetched;
    } cases[] = {
        {"", "ORVIK release checksum is missing", false},
        {std::string(63, 'a'), "ORVIK release checksum is invalid", false},
        {std::string(65, 'a'), "ORVIK release checksum is invalid", false},
        {std::string(63, 'a') + "g", "ORVIK release checksum is invalid", false},
        {std::string(64, 'a'), "ORVIK download failed checksum verification", true},
    };
    // An executable that would leave a mark if it were ever run.
    auto marker = root / "ran";
    // The script also prints the right version, so the version check would not stop it; only the
    // checksum stands between the download and the marker file.
    auto archive = TarGz()
                       .file("orvik", "#!/bin/sh\ntouch '" + marker.string() + "'\necho 0.0.14\n")
                       .file("LICENSE", "l")
                       .file("THIRD_PARTY_NOTICES.md", "n")
                       .bytes();
    for (const auto& c : cases) {
        // The server and its counters live through the whole loop, so each case compares against
        // the count at its own start.
        int before = http.requests(archive_url("0.0.14"));
        publish("0.0.14", archive, c.checksum);
        auto r = install_orvik_harness(stores, ChildCancel{});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "Couldn’t install Zephrin’s ORVIK harness");
        EXPECT_EQ(r.error().root_message(), c.message);
        EXPECT_EQ(http.requests(archive_url("0.0.14")) - before, c.archive_fetched ? 1 : 0);
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_FALSE(std::filesystem::exists(folder / "0.0.14"));
        EXPECT_EQ(staging_folders(), 0u);
    }
}

TEST_F(OrvikInstallTest, ArchiveShapeAndVersionFailures) {
    // Each archive is published with a matching checksum, so the failure comes from a later step.
    // Entry names must match exactly ("./orvik" is not "orvik"), a symlink is refused even though
    // its target could run, and a program that exits with 3 and prints nothing is reported as a
    // wrong version.
    struct Case {
        std::string archive;
        std::string message;
    } cases[] = {
        {TarGz()
             .file("./orvik", program_printing("0.0.14"))
             .file("./LICENSE", "l")
             .file("./THIRD_PARTY_NOTICES.md", "n")
             .bytes(),
         "ORVIK release is missing orvik"},
        {TarGz()
             .symlink("orvik", "/bin/sh")
             .file("LICENSE", "l")
             .file("THIRD_PARTY_NOTICES.md", "n")
             .bytes(),
         "Invalid file in ORVIK release"},
        {TarGz().file("orvik", program_printing("0.0.14")).file("LICENSE", "l").bytes(),
         "ORVIK release is missing THIRD_PARTY_NOTICES.md"},
        {release("0.0.14-dev"), "Downloaded ORVIK executable has the wrong version"},
        {TarGz()
             .file("orvik", "#!/bin/sh\nexit 3\n")
             .file("LICENSE", "l")
             .file("THIRD_PARTY_NOTICES.md", "n")
             .bytes(),
         "Downloaded ORVIK executable has the wrong version"},
    };
    for (const auto& c : cases) {
        publish("0.0.14", c.archive);
        auto r = download_orvik_release(stores, folder, *SemVer::parse("0.0.14"), ChildCancel{});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().root_message(), c.message);
        EXPECT_FALSE(std::filesystem::exists(folder / "0.0.14"));
        EXPECT_EQ(staging_folders(), 0u);
    }
}

// A version folder without an executable does not count as installed. LICENSE was absent from the
// bare folder, so finding it shows that the release took its place.
TEST_F(OrvikInstallTest, PartialVersionFolderIsReplaced) {
    install_by_hand("0.0.14", false);
    publish("0.0.14", release("0.0.14"));
    auto r = download_orvik_release(stores, folder, *SemVer::parse("0.0.14"), ChildCancel{});
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_TRUE(std::filesystem::exists(folder / "0.0.14/LICENSE"));
}

// Nothing is published, so the first request already fails. Only the outer message is compared,
// which leaves the HTTP detail free to change.
TEST_F(OrvikInstallTest, MissingReleaseIsAnHttpError) {
    auto r = install_orvik_harness(stores, ChildCancel{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Couldn’t install Zephrin’s ORVIK harness");
}

}  // namespace
}  // namespace zephrin::agent

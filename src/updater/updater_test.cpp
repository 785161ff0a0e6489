/*
 * Exercises installs, the relaunch waiter and the check state machine with real files, keys and
 * tar archives. Fixture supplies a throwaway install folder, a signing key and the published
 * bodies. The refusals() table pairs spoiled releases with the error each must meet and is run
 * twice: directly through install_release, and through the feed and Updater. CheckTest adds a test
 * app whose tasks advance when a test runs them, and HttpsFeedTest swaps the in-memory release
 * source for a loopback TLS server. The version numbers assume a build for which 1.0.70 is newer
 * and 1.0.69 is not.
 */
#include "updater/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/files.h"
#include "base/testing/unprivileged.h"
#include "base/testing/wait.h"
#include "gui/test/test_app_context.h"
#include "updater/install.h"
#include "updater/test_support.h"
#include "updater/test_support/https_server.h"

namespace zephrin::updater {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::read_file;

using testing::sha256_hex;

// A test signing key and what it signs.
struct Signer {
    // Generated per instance, so two Signers hold different keys. The destructor frees it, so a
    // Signer must not be copied.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ~Signer() { EVP_PKEY_free(key); }
    std::string public_key() const {
        unsigned char pub[32];
        // Passes the buffer's capacity in and receives the length written.
        size_t n = sizeof pub;
        EVP_PKEY_get_raw_public_key(key, pub, &n);
        return std::string(reinterpret_cast<char*>(pub), n);
    }
    std::string sign(std::string_view bytes) const {
        unsigned char sig[64];
        size_t n = sizeof sig;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, so the digest argument is null and the message is
        // signed in a single call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        EVP_MD_CTX_free(ctx);
        return std::string(reinterpret_cast<char*>(sig), n);
    }
};

// A tar archive in memory from (path, contents) pairs; a path ending in "@" is a symbolic link
// to the contents.
std::string tar_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Sets the upper limit of an archive at 1 MiB, ample for the few short entries used here.
    std::vector<char> buffer(1 << 20);
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const auto& [path, data] : entries) {
        archive_entry* e = archive_entry_new();
        // The marker is cut off before the name is written: "zephrin@" becomes an entry "zephrin"
        // that links to data.
        bool link = path.ends_with("@");
        archive_entry_set_pathname(e, (link ? path.substr(0, path.size() - 1) : path).c_str());
        // No execute bit, so an installed file that can be executed got that right from the
        // installer, not from the archive.
        archive_entry_set_perm(e, 0644);
        if (link) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, data.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            // The size goes into the entry's header and so has to be set before the header is
            // written; a link has no body.
            archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        }
        archive_write_header(a, e);
        if (!link)
            archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive, so used is final only after this.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

// An install folder with a running "zephrin", and a local release server for it.
struct Fixture {
    // The throwaway folder. bin below it is the install folder, which leaves room to notice files
    // that escape one level up.
    fs::path root;
    fs::path exe;
    Signer signer;
    std::map<std::string, std::string> served;  // url → body
    Fixture() {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "zephrin-update-test-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        fs::create_directories(root / "bin");
        exe = root / "bin" / "zephrin";
        std::ofstream(exe) << "old build";
    }
    ~Fixture() {
        std::error_code ec;
        // One test takes the write permission from bin, and the files in it could not be removed
        // without it. The error_code overloads keep the destructor from throwing.
        fs::permissions(root / "bin", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    // Publishes `archive` (signed with `signature`, else the fixture's key) as `version`.
    Release publish(const std::string& archive, std::string version = "1.0.70",
                    std::optional<std::string> signature = std::nullopt) {
        // Serves as the key into served; the in-memory download looks it up and no name is
        // resolved.
        std::string url = "https://releases.test/zephrin-" + version + ".tar";
        served[url] = archive;
        // The detached signature sits beside the archive under the same URL plus ".sig".
        served[url + ".sig"] = signature ? *signature : signer.sign(archive);
        // Digest and size come from the archive itself, so the release is consistent until a test
        // alters a field.
        return Release{version, url, sha256_hex(archive), archive.size()};
    }
    Download download() {
        // Captures the fixture by pointer and looks bodies up at call time: the fixture has to
        // outlive the request, and later changes to served are seen.
        return [this](const std::string& url, const ChunkSink& sink) -> Result<void> {
            auto it = served.find(url);
            if (it == served.end())
                return Error("404 " + url);
            // A body of 20 bytes arrives as 7, 7 and 6, since substr cuts the last piece to what
            // is left.
            std::string_view body = it->second;
            // In pieces, as a network hands them over.
            for (size_t at = 0; at < body.size(); at += 7)
                ZTRY(sink(body.substr(at, 7)));
            return ok();
        };
    }
    InstallRequest request(Release release) {
        // The last field is the progress callback; null means that nobody listens.
        return InstallRequest{std::move(release), exe, signer.public_key(), download(), nullptr};
    }
    std::vector<std::string> bin_entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(root / "bin"))
            out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, and the tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The smallest archive that installs: the executable and a version file that matches the announced
// version, here with a newline at its end.
std::string good_build(std::string version = "1.0.70") {
    return tar_of({{"zephrin", "new build"}, {"version", version + "\n"}});
}

TEST(UpdateInstall, AGoodArchiveReplacesTheExecutableInOneSwap) {
    Fixture f;
    std::vector<float> progress;
    auto request = f.request(f.publish(good_build()));
    // Runs inside install_release, so progress needs no waiting before it is read.
    request.progress = [&](float p) { progress.push_back(p); };
    auto r = install_release(request);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(read_file(f.exe), "new build");
    // Neither the old file nor the archive entry had this bit, so the install must have set it.
    EXPECT_EQ(fs::status(f.exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // Nothing of the update is left beside it.
    EXPECT_EQ(f.bin_entries(), std::vector<std::string>{"zephrin"});
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.back(), 0.99f);
    // Each of the two entries takes a header block and a data block of 512 bytes, so a piece of 7
    // bytes is less than 0.0035 of the archive. Steps of at least 0.005 mean that reports are held
    // back until enough has arrived.
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i] - progress[i - 1], 0.005f);
}

// What a release host may get wrong, each with the refusal it must meet.
struct Refusal {
    // Printed with each failed expectation, since all cases share one test body.
    const char* name;
    // Publishes into the given fixture and returns the release as the feed would announce it,
    // possibly at odds with the published bytes.
    std::function<Release(Fixture&)> prepare;
    // The complete error text, compared for equality and including any entry name at its end.
    std::string error;
};

// Each case starts from something close to a good release and spoils one thing, so the expected
// error points to a single test in the installer.
std::vector<Refusal> refusals() {
    return {
        {"short",
         [](Fixture& f) {
             Release r = f.publish(good_build());
             // One byte more than the body has: the download ends early.
             r.size += 1;
             return r;
         },
         "Update download damaged"},
        {"long",
         [](Fixture& f) {
             Release r = f.publish(good_build());
             // One byte less than the body has: the last piece goes past the announced size.
             r.size -= 1;
             return r;
         },
         "Update larger than announced"},
        {"digest",
         [](Fixture& f) {
             Release r = f.publish(good_build());
             // Swaps the first digit for a different one, so the digest keeps its form and length
             // but cannot match the archive.
             r.sha256[0] = r.sha256[0] == '0' ? '1' : '0';
             return r;
         },
         "Update download damaged"},
        {"signature",
         [](Fixture& f) {
             // A valid signature over the right bytes by the wrong key; size and digest match,
             // which leaves the signature alone to fail.
             Signer other;
             std::string archive = good_build();
             return f.publish(archive, "1.0.70", other.sign(archive));
         },
         "Update signature invalid"},
        {"version file", [](Fixture& f) { return f.publish(good_build("1.0.71")); },
         "Update version mismatch"},
        {"not newer", [](Fixture& f) { return f.publish(good_build("1.0.69"), "1.0.69"); },
         "Update is not newer than this build"},
        {"escaping path",
         [](Fixture& f) {
             // Unpacked in bin, this entry would land in the fixture's root, where the tests look
             // for "evil"; unpacked one folder deeper, it would show up in bin_entries().
             return f.publish(
                 tar_of({{"zephrin", "new"}, {"version", "1.0.70"}, {"../evil", "x"}}));
         },
         "Update archive has an unsafe entry: ../evil"},
        {"escaping link",
         [](Fixture& f) {
             // The error names "zephrin" without the "@", which tar_of() strips.
             return f.publish(tar_of({{"zephrin@", "../../../bin/sh"}, {"version", "1.0.70"}}));
         },
         "Update archive has an unsafe entry: zephrin"},
        {"no executable",
         [](Fixture& f) {
             // The version is right, so the missing "zephrin" entry is all that is wrong.
             return f.publish(tar_of({{"version", "1.0.70"}}));
         },
         "Update has no executable"},
    };
}

TEST(UpdateInstall, EveryRefusalLeavesTheInstallAsItWas) {
    for (const auto& c : refusals()) {
        // A new folder and key for each case, so leftovers of one cannot hide or cause a failure
        // in the next.
        Fixture f;
        auto r = install_release(f.request(c.prepare(f)));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().to_string(), c.error) << c.name;
        EXPECT_EQ(read_file(f.exe), "old build") << c.name;
        // The old executable being the sole entry also rules out temporary files left in the
        // folder.
        EXPECT_EQ(f.bin_entries(), std::vector<std::string>{"zephrin"}) << c.name;
        EXPECT_FALSE(fs::exists(f.root / "evil")) << c.name;
    }
}

// A missing install folder or executable is never written to, whoever runs the update.
TEST(UpdateInstall, AMissingInstallIsNotUpdated) {
    EXPECT_FALSE(install_folder_writable("/nonexistent-zephrin-folder/zephrin"));
    Fixture f;
    Release release = f.publish(good_build());
    // The folder itself stays writable; the missing executable alone has to make the answer false.
    fs::remove(f.exe);
    EXPECT_FALSE(install_folder_writable(f.exe));
    auto r = install_release(f.request(release));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Install folder is read-only");
    // The refused install must not create the executable that was missing.
    EXPECT_TRUE(f.bin_entries().empty());
}

// The install runs as a user whom the install folder's permissions bind.
TEST(UpdateInstall, AReadOnlyInstallFolderIsNotUpdated) {
    Fixture f;
    Release release = f.publish(good_build());
    // Read and execute still let the folder be listed and entered, but no file can be created or
    // renamed in it. The fixture's destructor gives the permission back.
    fs::permissions(f.root / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    // Permission bits do not hold back root, so under a root test run the folder would still be
    // writable. The lambda joins both answers into one string, its single result.
    const std::string outcome = zephrin::testing::run_unprivileged(
        [&] {
            std::string out = install_folder_writable(f.exe) ? "writable" : "read-only";
            auto r = install_release(f.request(release));
            return out + ", " + (r.ok() ? std::string("installed") : r.error().to_string());
        },
        {f.root});
    EXPECT_EQ(outcome, "read-only, Install folder is read-only");
    EXPECT_EQ(read_file(f.exe), "old build");
}

TEST(UpdateInstall, TheRelaunchWaitsForThisProcessToEnd) {
    Fixture f;
    fs::path marker = f.root / "started";
    fs::path program = f.root / "bin" / "next";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before a waiter can start it.
    std::ofstream(program) << "#!/bin/sh\necho up > '" << marker.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    // Yields the writing end of the waiter's pipe, which the test now owns and must close.
    auto end = start_relaunch_waiter(program);
    ASSERT_TRUE(end.ok()) << end.error().to_string();
    // While the writing end is open (this process "runs"), nothing starts. The waiter reads and
    // drops what comes down the pipe, so bytes written into it and taken out again prove that
    // the waiter is running and still waiting, its program not started.
    auto waiter_read = [&](const char* bytes) {
        // Sends just the first byte of the string.
        if (::write(*end, bytes, 1) != 1)
            return false;
        return zephrin::testing::wait_until([&] {
            int unread = 0;
            // FIONREAD reports the bytes still in the pipe; zero after a write means the waiter
            // has taken the byte out.
            return ::ioctl(*end, FIONREAD, &unread) == 0 && unread == 0;
        });
    };
    ASSERT_TRUE(waiter_read("a"));
    EXPECT_FALSE(fs::exists(marker));
    // A second byte shows that the waiter went on reading after the first instead of ending or
    // starting its program.
    ASSERT_TRUE(waiter_read("b"));
    EXPECT_FALSE(fs::exists(marker));
    ::close(*end);
    // Closing the pipe ends the waiter's read. The program then starts in another process, so its
    // marker has to be polled for.
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return fs::exists(marker); }));
}

// The public key of a private seed anyone can guess.
std::string public_key_of_seed(unsigned char fill) {
    // An Ed25519 private key is these 32 bytes, and the public key follows from them; one repeated
    // value makes a key that anyone can rebuild.
    unsigned char seed[32];
    std::fill(std::begin(seed), std::end(seed), fill);
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    unsigned char pub[32];
    size_t n = sizeof pub;
    EVP_PKEY_get_raw_public_key(key, pub, &n);
    EVP_PKEY_free(key);
    return std::string(reinterpret_cast<char*>(pub), n);
}

TEST(UpdateSource, NoKeyWhosePrivateHalfIsKnownIsBuiltIn) {
    // Reads the settings this test binary was compiled with, so the assertions have to hold with
    // and without a deployment key.
    UpdateSource source = default_update_source();
    EXPECT_FALSE(source.host.empty());
    EXPECT_TRUE(source.ca_file.empty());
    for (unsigned char fill : {0x00, 0x01, 0xFF})
        EXPECT_NE(source.public_key, public_key_of_seed(fill)) << int(fill);
    // Either the deployment's key, or none at all.
    EXPECT_TRUE(source.public_key.empty() || source.public_key.size() == 32u);
}

TEST(UpdateInstall, WithoutAReleaseKeyEveryUpdateIsRefused) {
    Fixture f;
    Release release = f.publish(good_build());
    // One key is absent and one has a wrong length of 5 bytes; both count as having no key.
    for (std::string key : {std::string(), std::string("short")}) {
        InstallRequest request = f.request(release);
        request.public_key = key;
        auto r = install_release(request);
        ASSERT_FALSE(r.ok());
        // The archive is properly signed, and the text is that of the missing key, not of an
        // invalid signature.
        EXPECT_EQ(r.error().to_string(), "Update refused: this build has no release key");
        EXPECT_EQ(read_file(f.exe), "old build");
        EXPECT_EQ(f.bin_entries(), std::vector<std::string>{"zephrin"});
    }
}

// The check state machine on the test dispatcher's clock.
struct CheckTest : ::testing::Test {
    gui::TestAppContext cx;
    Fixture f;
    // What the next check will be told. It has to be set before a check runs, because calling an
    // empty std::function throws.
    std::function<Result<std::optional<Release>>()> feed;
    void SetUp() override {
        UpdateSource source;
        // Forwards to feed at call time, so a test can replace feed between checks without
        // installing the Updater again.
        source.fetch = [this] { return feed(); };
        source.download = f.download();
        source.executable = [this]() -> Result<fs::path> { return f.exe; };
        // A key of full length and a writable folder leave the Updater unblocked.
        source.public_key = f.signer.public_key();
        Updater::install(cx.app(), std::move(source));
    }
    const Updater& u() { return Updater::global(cx.app()); }
    // Runs a check as far as it gets without moving the clock. The result is empty if another
    // check was running or if this one still waits, as a manual check does for its minimum time.
    std::optional<CheckOutcome> run_check(bool manual) {
        auto task = Updater::check_for_updates(cx.app(), manual);
        if (!task)
            return std::nullopt;
        // Shared with the detached coroutine, which may still be waiting when this function
        // returns.
        auto outcome = std::make_shared<std::optional<CheckOutcome>>();
        // The lambda takes parameters instead of captures: a coroutine's frame keeps its own
        // parameters, while captures would vanish with the temporary lambda at the end of this
        // statement.
        cx.app()
            .foreground_executor()
            .spawn([](gui::Task<CheckOutcome> t,
                      std::shared_ptr<std::optional<CheckOutcome>> out) -> gui::Task<void> {
                *out = co_await t;
            }(std::move(*task), outcome))
            .detach();
        cx.run_until_parked();
        return *outcome;
    }
};

TEST_F(CheckTest, ChecksMoveBetweenIdleAndAvailable) {
    Release newer = f.publish(good_build());
    feed = [&] { return Result<std::optional<Release>>(std::optional<Release>(newer)); };
    EXPECT_EQ(run_check(false), CheckOutcome::UpdateKnown);
    EXPECT_EQ(u().status, UpdateStatus::Available);
    EXPECT_TRUE(u().notice_visible);
    // A successful fetch without a release, unlike the Error further down; it withdraws the
    // earlier offer.
    feed = [] { return Result<std::optional<Release>>(std::optional<Release>()); };
    EXPECT_EQ(run_check(false), CheckOutcome::UpToDate);
    EXPECT_EQ(u().status, UpdateStatus::Idle);
    EXPECT_FALSE(u().release);
    Release same = newer;
    // A release is announced but is not newer, which has to count as up to date.
    same.version = "1.0.69";
    feed = [&] { return Result<std::optional<Release>>(std::optional<Release>(same)); };
    EXPECT_EQ(run_check(false), CheckOutcome::UpToDate);
    feed = [] { return Result<std::optional<Release>>(Error("offline")); };
    EXPECT_EQ(run_check(false), CheckOutcome::Failed);
    // The failed fetch leaves the state as the previous check set it.
    EXPECT_EQ(u().status, UpdateStatus::Idle);
}

TEST_F(CheckTest, AManualCheckLastsAtLeastItsMinimumAndRunsOnce) {
    feed = [] { return Result<std::optional<Release>>(Error("offline")); };
    auto first = Updater::check_for_updates(cx.app(), true);
    ASSERT_TRUE(first);
    // The first check has not finished, so this call yields no task.
    EXPECT_FALSE(Updater::check_for_updates(cx.app(), true));
    cx.run_until_parked();
    // The fetch has already failed by now; the check is still present because its minimum time has
    // not passed.
    ASSERT_TRUE(u().checking);
    EXPECT_EQ(update_status_label(u()), std::optional<std::string>("Checking for updates\u2026"));
    cx.advance_clock(std::chrono::milliseconds(1499));
    cx.run_until_parked();
    EXPECT_TRUE(u().checking);
    // 1499 + 1 reaches the 1500 ms of kManualCheckMinimum exactly, which ends the wait.
    cx.advance_clock(std::chrono::milliseconds(1));
    cx.run_until_parked();
    EXPECT_FALSE(u().checking);
}

TEST_F(CheckTest, DismissingDuringACheckKeepsTheNoticeHidden) {
    Release newer = f.publish(good_build());
    feed = [&] { return Result<std::optional<Release>>(std::optional<Release>(newer)); };
    auto task = Updater::check_for_updates(cx.app(), false);
    // Comes before the tasks have been run to their end, so the flag is set while the check is
    // present.
    Updater::dismiss(cx.app());
    cx.run_until_parked();
    // Dismissing hides the notice but does not discard the release that was found.
    EXPECT_EQ(u().status, UpdateStatus::Available);
    EXPECT_FALSE(u().notice_visible);
    // Starting a check resets the dismissal, so the same release shows its notice again.
    EXPECT_EQ(run_check(false), CheckOutcome::UpdateKnown);
    EXPECT_TRUE(u().notice_visible);
}

TEST_F(CheckTest, InstallGoesThroughItsStatesAndFailureOffersUpdateAgain) {
    Release newer = f.publish(good_build());
    feed = [&] { return Result<std::optional<Release>>(std::optional<Release>(newer)); };
    run_check(false);
    // A failing download: back to Available with the release kept.
    Release broken = newer;
    // Spoils the digest so that the download completes and is then refused.
    broken.sha256[0] = broken.sha256[0] == '0' ? '1' : '0';
    cx.app().update_global<Updater>([&](Updater& up, gui::App&) { up.release = broken; });
    Updater::install_update(cx.app());
    // Already visible before the executor has been run, because install_update() sets it itself.
    EXPECT_EQ(u().status, UpdateStatus::Installing);
    cx.run_until_parked();
    EXPECT_EQ(u().status, UpdateStatus::Available);
    EXPECT_EQ(read_file(f.exe), "old build");
    // Restores the good digest. The status is Available again after the failure, which the next
    // install_update() requires.
    cx.app().update_global<Updater>([&](Updater& up, gui::App&) { up.release = newer; });
    Updater::install_update(cx.app());
    EXPECT_EQ(update_status_label(u()), std::optional<std::string>("Updating\u2026"));
    cx.run_until_parked();
    EXPECT_EQ(u().status, UpdateStatus::ReadyToRestart);
    EXPECT_EQ(read_file(f.exe), "new build");
    EXPECT_EQ(update_status_label(u()), std::optional<std::string>("Restart to update"));
}

TEST(UpdateCheck, ABuildWithoutAReleaseKeyOffersNoUpdateAndSaysWhy) {
    gui::TestAppContext cx;
    Fixture f;
    Release newer = f.publish(good_build());
    // Leaves public_key unset; everything else is in order, so the missing key alone causes the
    // block.
    UpdateSource source;
    source.fetch = [&] { return Result<std::optional<Release>>(std::optional<Release>(newer)); };
    source.download = f.download();
    source.executable = [&]() -> Result<fs::path> { return f.exe; };
    Updater::install(cx.app(), std::move(source));
    EXPECT_EQ(Updater::global(cx.app()).blocked, UpdateBlock::NoReleaseKey);
    auto check = Updater::check_for_updates(cx.app(), false);
    ASSERT_TRUE(check);
    cx.run_until_parked();
    const Updater& u = Updater::global(cx.app());
    // A block does not stop checks: the release is found and recorded, while the label and
    // install_update() refuse it.
    ASSERT_EQ(u.status, UpdateStatus::Available);
    EXPECT_EQ(update_status_label(u),
              std::optional<std::string>("Updates are off: this build has no release key"));
    // Returns without starting a job, hence the unchanged status and file below.
    Updater::install_update(cx.app());
    cx.run_until_parked();
    EXPECT_EQ(Updater::global(cx.app()).status, UpdateStatus::Available);
    EXPECT_EQ(read_file(f.exe), "old build");
}

// The whole path over TLS: the feed, the archive and its signature come from a loopback release
// host with its own certificate authority, and the archive is checked against the test key.
struct HttpsFeedTest : CheckTest {
    testing::HttpsServer server;
    void SetUp() override {
        UpdateSource source;
        // fetch and download stay unset, so Updater::install() fills in the network versions with
        // this host and authority file. The inherited feed is not used here.
        source.host = server.host();
        source.ca_file = server.certificate_file().string();
        source.public_key = f.signer.public_key();
        source.executable = [this]() -> Result<fs::path> { return f.exe; };
        Updater::install(cx.app(), std::move(source));
    }
    // Moves what the fixture published onto the server and announces `r` in the feed.
    void announce(Release r) {
        const std::string old_host = "https://releases.test";
        for (const auto& [url, body] : f.served)
            server.serve(url.substr(old_host.size()), body);
        // Archive and signature keep their paths, so the ".sig" rule still holds on the new host.
        r.url = "https://" + server.host() + r.url.substr(old_host.size());
        server.serve(
            "/v1/releases/latest",
            nlohmann::json{
                {"version", r.version}, {"url", r.url}, {"sha256", r.sha256}, {"size", r.size}}
                .dump());
    }
    // Installs the announced release; what the install wrote to standard error.
    std::string install() {
        ::testing::internal::CaptureStderr();
        // Failures are printed by the install task, so the tasks must run to their end before the
        // capture is read.
        Updater::install_update(cx.app());
        cx.run_until_parked();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(HttpsFeedTest, AGoodReleaseInstallsAndTheNewBuildStartsOnceThisProcessEnds) {
    fs::path fifo = f.root / "started";
    // A named pipe lets the test wait for the new build's output instead of polling for a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The "new build" is a shell script that writes one line into the pipe when it starts.
    std::string next = "#!/bin/sh\necho \"1.0.70 up\" > '" + fifo.string() + "'\n";
    announce(f.publish(tar_of({{"zephrin", next}, {"version", "1.0.70\n"}})));
    EXPECT_EQ(run_check(false), CheckOutcome::UpdateKnown);
    ASSERT_EQ(u().status, UpdateStatus::Available);
    EXPECT_EQ(u().release->version, "1.0.70");
    EXPECT_EQ(install(), "");
    ASSERT_EQ(u().status, UpdateStatus::ReadyToRestart);
    EXPECT_EQ(read_file(f.exe), next);

    // The relaunch the "Restart" control starts, with this test standing in for the process
    // that ends: the new build runs only after the waiter's pipe closes.
    auto end = start_relaunch_waiter(*u().installed_executable);
    ASSERT_TRUE(end.ok()) << end.error().to_string();
    // Held open for reading and writing, the pipe never reads as ended: a read waits for the
    // new build's line.
    int pipe = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    char buffer[32] = {};
    // With the pipe open but empty, a non-blocking read fails instead of returning data: the new
    // build has not written yet.
    EXPECT_EQ(::read(pipe, buffer, sizeof buffer), -1);
    ::close(*end);
    ::fcntl(pipe, F_SETFL, 0);
    // Blocking now, since the flag was cleared above; returns once the script has written its
    // line.
    ssize_t n = ::read(pipe, buffer, sizeof buffer - 1);
    ::close(pipe);
    // A failed read returns -1, which must not be used as a length; it becomes an empty string and
    // fails the comparison.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "1.0.70 up\n");
}

TEST_F(HttpsFeedTest, EveryRefusalLeavesTheInstallAsItWasAndOffersUpdateAgain) {
    for (const auto& c : refusals()) {
        // Fixture and server are shared by all cases here, and most publish under the same URL, so
        // the previous bodies are dropped first.
        f.served.clear();
        Release release = c.prepare(f);
        announce(release);
        // Asserts that the check ran and finished, not what it found; the status is examined
        // below.
        ASSERT_TRUE(run_check(false)) << c.name;
        // True for the release announced as 1.0.69. The "version file" case announces 1.0.70 with
        // 1.0.71 inside, so it is offered and fails during the install.
        if (!is_newer(release.version)) {
            // The feed's own version is not newer: nothing is offered.
            EXPECT_EQ(u().status, UpdateStatus::Idle) << c.name;
            continue;
        }
        ASSERT_EQ(u().status, UpdateStatus::Available) << c.name;
        EXPECT_EQ(install(), "Zephrin update failed: " + c.error + "\n") << c.name;
        // Back to Available, which also lets the next case's check replace the stored release.
        EXPECT_EQ(u().status, UpdateStatus::Available) << c.name;
        EXPECT_EQ(read_file(f.exe), "old build") << c.name;
        EXPECT_EQ(f.bin_entries(), std::vector<std::string>{"zephrin"}) << c.name;
        EXPECT_FALSE(fs::exists(f.root / "evil")) << c.name;
    }
}

TEST_F(HttpsFeedTest, AHostWithAnotherAuthorityIsNotTrusted) {
    announce(f.publish(good_build()));
    // The server's certificate is checked against the system's authorities alone.
    UpdateSource source;
    // With ca_file left unset, the server's self-signed certificate has no authority to vouch for
    // it.
    source.host = server.host();
    source.public_key = f.signer.public_key();
    source.executable = [this]() -> Result<fs::path> { return f.exe; };
    // Replaces the Updater that SetUp() created with the server's certificate.
    Updater::install(cx.app(), std::move(source));
    // The connection fails while the feed is fetched, so the well-formed release is not even
    // offered.
    EXPECT_EQ(run_check(false), CheckOutcome::Failed);
    EXPECT_EQ(u().status, UpdateStatus::Idle);
}

}  // namespace
}  // namespace zephrin::updater

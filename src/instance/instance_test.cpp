#include "instance/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/testing/env.h"
#include "base/testing/unprivileged.h"
#include "base/testing/wait.h"
#include "instance/pulse_channel.h"

namespace zephrin::instance {
namespace {

using namespace std::chrono_literals;
using zephrin::testing::TempDir;

bool connect_once(const std::filesystem::path& sock) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string claim_error(const std::filesystem::path& dir, ClaimOptions options = {}) {
    OwnershipSlot slot;
    auto claim = claim_session_at(dir, slot, options);
    return claim.ok() ? "" : claim.error().to_string();
}

TEST(Instance, OwnerCreatesPrivateFilesAndHearsActivations) {
    TempDir tmp("instance");
    auto dir = tmp / "a" / "state";
    OwnershipSlot slot;
    auto claim = claim_session_at(dir, slot);
    ASSERT_TRUE(claim.ok()) << claim.error().to_string();
    auto* owner = std::get_if<Owner>(&*claim);
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(slot.filled());

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat((dir / "instance.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "instance.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // Nothing waits before a launch connects. Each connection is an activation request, and a
    // burst of them is taken as one: the window comes to the front once.
    EXPECT_FALSE(owner->activations.take());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(connect_once(dir / "instance.sock"));
    EXPECT_TRUE(owner->activations.take());
    EXPECT_FALSE(owner->activations.take());
    EXPECT_TRUE(owner->activations.listening());

    // A second claim in the same process is refused by the slot.
    auto again = claim_session_at(dir, slot);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().to_string(), "This process already owns a session");

    // A second claimer (its own slot) finds the lock taken and activates the owner.
    OwnershipSlot other;
    auto second = claim_session_at(dir, other);
    ASSERT_TRUE(second.ok()) << second.error().to_string();
    EXPECT_TRUE(std::holds_alternative<Activated>(*second));
    EXPECT_TRUE(owner->activations.take());
}

// The socket is the main loop's to watch: readable exactly while a launch's request waits, and
// closed with the owner, after which a launch finds nobody listening.
TEST(Instance, TheSocketIsReadableWhileARequestWaits) {
    TempDir tmp("instance");
    OwnershipSlot slot;
    auto claim = claim_session_at(tmp.path(), slot);
    ASSERT_TRUE(claim.ok()) << claim.error().to_string();
    auto owner = std::get<Owner>(std::move(*claim));
    auto readable = [&] {
        pollfd p{owner.activations.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
    };
    EXPECT_FALSE(readable());
    EXPECT_TRUE(connect_once(tmp / "instance.sock"));
    EXPECT_TRUE(readable());
    EXPECT_TRUE(owner.activations.take());
    EXPECT_FALSE(readable());

    { ActivationSocket gone = std::move(owner.activations); }
    EXPECT_FALSE(owner.activations.listening());
    EXPECT_FALSE(connect_once(tmp / "instance.sock"));
}

TEST(Instance, AStateFolderOpenToOthersIsClosedToThem) {
    for (mode_t wide : {0755u, 0777u, 0750u}) {
        TempDir tmp("instance");
        auto dir = tmp / "state";
        std::filesystem::create_directories(dir);
        ASSERT_EQ(::chmod(dir.c_str(), wide), 0);
        OwnershipSlot slot;
        auto claim = claim_session_at(dir, slot);
        ASSERT_TRUE(claim.ok()) << claim.error().to_string();
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << std::oct << wide;
    }
}

TEST(Instance, StaleSocketIsReplaced) {
    TempDir tmp("instance");
    auto sock = tmp / "instance.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // bound, never listening: what a crashed run leaves

    OwnershipSlot slot;
    auto claim = claim_session_at(tmp.path(), slot);
    ASSERT_TRUE(claim.ok()) << claim.error().to_string();
    EXPECT_TRUE(connect_once(sock));
}

// Things in the way of the instance files stop start-up with a clear error.
TEST(Instance, RefusesWhatIsNotTheirs) {
    {
        TempDir tmp("instance");
        std::ofstream(tmp / "instance.sock") << "x";
        EXPECT_EQ(claim_error(tmp.path()), "Instance endpoint must be a socket");
    }
    {
        TempDir tmp("instance");
        std::filesystem::create_directory(tmp / "instance.sock");
        EXPECT_EQ(claim_error(tmp.path()), "Instance endpoint must be a socket");
    }
    {
        TempDir tmp("instance");
        std::ofstream(tmp / "target") << "";
        std::filesystem::create_symlink(tmp / "target", tmp / "instance.lock");
        EXPECT_EQ(claim_error(tmp.path()),
                  "Cannot open " + (tmp / "instance.lock").string() + ": " + std::strerror(ELOOP));
    }
    {
        TempDir tmp("instance");
        ASSERT_EQ(::mkfifo((tmp / "instance.lock").c_str(), 0600), 0);
        EXPECT_EQ(claim_error(tmp.path()), "Instance lock must be a regular file");
    }
    {
        TempDir tmp("instance");
        auto deep = tmp.path() / std::string(120, 'd');
        EXPECT_EQ(claim_error(deep).rfind("Cannot listen for Zephrin launches: ", 0), 0u)
            << claim_error(deep);
    }
}

// A state folder that cannot be written stops the start with a message that names what could not
// be written there, so the user knows which folder to mend.
TEST(Instance, AFolderThatCannotBeWrittenIsNamed) {
    struct Case {
        const char* why;
        bool lock;       // instance.lock is there already
        bool socket;     // and a socket left by an earlier run
        const char* at;  // what the message names, in the state folder
        const char* says;
    } cases[] = {
        {"nothing in it", false, false, "instance.lock", "Cannot open "},
        {"a lock left", true, false, "instance.sock",
         "Cannot listen for Zephrin launches: Cannot create "},
        {"a lock and a socket left", true, true, "instance.sock", "Cannot remove "},
    };
    for (const Case& c : cases) {
        TempDir tmp("instance");
        const auto dir = tmp / "state";
        std::filesystem::create_directories(dir);
        if (c.lock)
            std::ofstream(dir / "instance.lock") << "";
        if (c.socket) {
            OwnershipSlot slot;
            ASSERT_TRUE(claim_session_at(tmp / "other", slot).ok());
            std::filesystem::rename(tmp / "other" / "instance.sock", dir / "instance.sock");
        }
        ::chmod((dir / "instance.lock").c_str(), 0600);
        ::chmod(dir.c_str(), 0500);
        const std::string error =
            zephrin::testing::run_unprivileged([&] { return claim_error(dir); }, {tmp.path()});
        EXPECT_EQ(error, c.says + (dir / c.at).string() + ": " + std::strerror(EACCES)) << c.why;
    }
    if (::geteuid() != 0)
        return;
    // A folder open to others that belongs to someone else cannot be closed to them.
    TempDir tmp("instance");
    const auto dir = tmp / "state";
    std::filesystem::create_directories(dir);
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(dir.c_str(), 0777);
    EXPECT_EQ(zephrin::testing::run_unprivileged([&] { return claim_error(dir); }),
              "Cannot change the permissions of " + dir.string() + ": " + std::strerror(EPERM));
}

TEST(Instance, OwnerThatNeverListensIsGivenUpOn) {
    TempDir tmp("instance");
    int held = ::open((tmp / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ClaimOptions quick;
    quick.activation_wait = 200ms;
    EXPECT_EQ(claim_error(tmp.path(), quick),
              "Zephrin owns this session but is not accepting activation requests");
    ::close(held);
}

TEST(Instance, WaitingLaunchTakesOverWhenTheOwnerEnds) {
    TempDir tmp("instance");
    int held = ::open((tmp / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The owner, on a thread of its own, lets go once the launch below has opened the lock file:
    // while the launch tries the lock, not at a guessed moment (a launch that tries it only after
    // the owner let go owns it all the same). The thread waits for the launch's real open.
    const int opened = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(opened, (tmp / "instance.lock").c_str(), IN_OPEN), 0);
    std::thread release([held, opened] {
        pollfd p{opened, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(zephrin::testing::kRealThreadDeadline.count()));
        ::close(opened);
        ::close(held);
    });
    OwnershipSlot slot;
    auto claim = claim_session_at(tmp.path(), slot);
    release.join();
    ASSERT_TRUE(claim.ok()) << claim.error().to_string();
    EXPECT_TRUE(std::holds_alternative<Owner>(*claim));
}

TEST(PulseChannel, CarriesAtMostOneMessageAndNoticesClosedEnds) {
    auto channel = make_pulse_channel();
    EXPECT_EQ(channel.sender.try_send(), SendResult::Sent);
    EXPECT_EQ(channel.sender.try_send(), SendResult::Dropped);
    EXPECT_TRUE(channel.receiver.try_recv());
    EXPECT_FALSE(channel.receiver.try_recv());
    { auto moved = std::move(channel.sender); }
    EXPECT_FALSE(channel.receiver.recv());

    auto other = make_pulse_channel();
    { auto gone = std::move(other.receiver); }
    EXPECT_EQ(other.sender.send(), SendResult::Closed);
}

}  // namespace
}  // namespace zephrin::instance

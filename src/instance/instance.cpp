/*
 * Lets one process own a state directory, and turns later launches into requests to that owner.
 * `claim_session_at` prepares the folder and then tries the lock: the winner clears the old socket
 * and listens, while a loser connects to the socket or retries until a deadline. The lock's
 * descriptor ends up in the slot and the listening socket in the returned `Owner`, whose `take`
 * collects the requests. The socket file is removed and created only by the holder of the lock.
 */
#include "instance/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "agent/state_dir.h"
#include "common/folders.h"
#include "instance/texts.h"

namespace zephrin::instance {
namespace {

Error system_error(int code) {
    return Error(std::strerror(code));
}

// Closes a descriptor at scope end unless released.
class Fd {
public:
    // A negative value means that nothing is held. Copying is deleted because two holders would
    // close the same descriptor twice.
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // The caller becomes responsible for closing the descriptor; the destructor then finds -1 and
    // does nothing.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Fills a socket address; false when the path does not fit.
bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    // A path that exactly fills `sun_path` is refused too, which leaves room for the terminating
    // zero that the `memset` provides.
    if (p.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, p.data(), p.size());
    return true;
}

// An interrupted sleep continues for its remaining time.
void sleep_for(std::chrono::milliseconds duration) {
    // The nanosecond field must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    timespec left{static_cast<time_t>(duration.count() / 1000),
                  static_cast<long>((duration.count() % 1000) * 1000000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// `NotListening` is worth another try; `Failed` ends the claim.
enum class Connect { Connected, NotListening, Failed };

// Sends nothing: the connection is closed on return, and the owner still finds it waiting to be
// accepted. `error` is written only when the result is not `Connected`.
Connect connect_to(const std::filesystem::path& sock_path, int& error) {
    sockaddr_un addr{};
    if (!socket_address(sock_path, addr)) {
        error = ENAMETOOLONG;
        return Connect::Failed;
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        error = errno;
        return (error == ENOENT || error == ECONNREFUSED) ? Connect::NotListening : Connect::Failed;
    }
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return Connect::Connected;
    error = errno;
    // ENOENT means there is no socket file, ECONNREFUSED that nobody listens behind it. Both can
    // occur while a new owner holds the lock but has not reached `listen`.
    return (error == ENOENT || error == ECONNREFUSED) ? Connect::NotListening : Connect::Failed;
}

// The caller owns the returned descriptor. The path must be free, since `bind` does not replace an
// existing file.
Result<int> listen_at(const std::filesystem::path& sock_path) {
    sockaddr_un addr{};
    if (!socket_address(sock_path, addr))
        return system_error(ENAMETOOLONG).context(text::kCannotListen);
    // Non-blocking: the main loop takes connections only when it has seen one waiting.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return system_error(errno).context(text::kCannotListen);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        return os_error("Cannot create " + sock_path.string(), errno).context(text::kCannotListen);
    }
    // The backlog holds launches until the main loop gets round to `take`.
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return system_error(errno).context(text::kCannotListen);
    if (::chmod(sock_path.c_str(), 0600) != 0)
        return os_error("Cannot change the permissions of " + sock_path.string(), errno);
    return fd.release();
}

// Removes a socket left by an earlier run; anything else at that path is refused.
Result<void> clear_leftover_socket(const std::filesystem::path& sock_path) {
    struct stat st {};
    // `lstat` judges a symbolic link itself, so even a link to a socket is refused below.
    if (::lstat(sock_path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return ok();
        return os_error("Cannot read " + sock_path.string(), errno);
    }
    if (!S_ISSOCK(st.st_mode))
        return Error(text::kEndpointNotSocket);
    if (::unlink(sock_path.c_str()) != 0)
        return os_error("Cannot remove " + sock_path.string(), errno);
    return ok();
}

// Call only with the lock held, or a running owner's socket could be removed. The slot is filled
// last: if clearing or listening fails, the lock stays with the caller's `Fd`, which drops it, and
// the slot remains free for another claim.
Result<Claim> become_owner(const std::filesystem::path& state_dir, OwnershipSlot& slot, Fd& lock) {
    auto sock_path = state_dir / "instance.sock";
    ZTRY(clear_leftover_socket(sock_path));
    ActivationSocket activations(ZTRY(listen_at(sock_path)));
    slot.fill(lock.release());
    return Claim{Owner{state_dir, std::move(activations)}};
}

// The state folder holds chats, keys in settings and the adapters the app runs: one left readable
// or writable by others (made by hand, or by an older build) is closed to them before any store
// opens.
Result<void> tighten_state_folder(const std::filesystem::path& state_dir) {
    struct stat st {};
    if (::stat(state_dir.c_str(), &st) != 0)
        return os_error("Cannot read " + state_dir.string(), errno);
    if ((st.st_mode & 077) == 0)
        return ok();
    // Only takes permissions away: 0755 becomes 0700, and 0555 becomes 0500 without gaining write
    // access.
    if (::chmod(state_dir.c_str(), st.st_mode & 0700) != 0)
        return os_error("Cannot change the permissions of " + state_dir.string(), errno);
    return ok();
}

}  // namespace

ActivationSocket& ActivationSocket::operator=(ActivationSocket&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ActivationSocket::~ActivationSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Keeps accepting until nothing waits, so five launches give one `true`. This relies on the
// listening socket being non-blocking; otherwise the last `accept4` would wait for another launch.
bool ActivationSocket::take() {
    bool requested = false;
    while (fd_ >= 0) {
        int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn >= 0) {
            ::close(conn);
            requested = true;
            continue;
        }
        // Saved at once, because the calls that follow may change `errno`.
        int e = errno;
        // An interrupted call, or a client that went away before it was accepted, says nothing
        // about the listening socket.
        if (e == EINTR || e == ECONNABORTED)
            continue;
        if (e == EAGAIN || e == EWOULDBLOCK)
            break;
        std::fprintf(stderr, "%s%s\n", text::kCannotReceiveActivation, std::strerror(e));
        ::close(fd_);
        // Ends the loop and keeps the destructor from closing again. Requests accepted before the
        // failure are still reported.
        fd_ = -1;
    }
    return requested;
}

Result<Claim> claim_session_at(const std::filesystem::path& requested_dir, OwnershipSlot& slot,
                               const ClaimOptions& options) {
    // Must come before the lock is tried. `flock` belongs to the open file, so a second open in
    // the owning process would find the lock taken, connect to its own socket and report
    // `Activated`.
    if (slot.filled())
        return Error(text::kAlreadyOwner);
    ZTRY(common::create_dir_all(requested_dir, 0700));
    auto state_dir = ZTRY(common::canonical_path(requested_dir));
    ZTRY(tighten_state_folder(state_dir));

    auto lock_path = state_dir / "instance.lock";
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK avoids waiting on a special
    // file before its type is checked. O_CLOEXEC matters for the lock: a started program that
    // inherited the descriptor would keep the lock after this process ended.
    Fd lock(
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    // A folder it cannot write (read-only, or another user's) is named, so the user knows where.
    if (lock.get() < 0)
        return os_error("Cannot open " + lock_path.string(), errno);
    struct stat st {};
    // Asks about the open descriptor, so the file checked is the very file that gets locked.
    if (::fstat(lock.get(), &st) != 0)
        return os_error("Cannot read " + lock_path.string(), errno);
    if (!S_ISREG(st.st_mode))
        return Error(text::kLockNotRegular);

    // The steady clock keeps the wait unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + options.activation_wait;
    auto sock_path = state_dir / "instance.sock";
    // Each round tries the lock before the socket, so a launch that is waiting takes over as soon
    // as the previous owner has gone.
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            return become_owner(state_dir, slot, lock);
        if (errno != EWOULDBLOCK)
            return os_error("Cannot lock " + lock_path.string(), errno);

        int error = 0;
        switch (connect_to(sock_path, error)) {
            case Connect::Connected:
                return Claim{Activated{}};
            case Connect::Failed:
                return system_error(error).context(text::kCannotActivate);
            case Connect::NotListening:
                break;
        }
        // Checked after an attempt, so even a zero wait tries the lock and the socket once. The
        // defaults, 5000 ms at 25 ms intervals, allow about 200 rounds.
        if (std::chrono::steady_clock::now() >= deadline)
            return Error(text::kNotAccepting);
        sleep_for(options.retry_interval);
    }
}

Result<Claim> claim_session() {
    // Static, so the lock lasts until the process ends. A call after a successful claim gets
    // `kAlreadyOwner`; one after `Activated` may try again, as the slot was not filled.
    static OwnershipSlot process_slot;
    auto dir = agent::agent_state_dir();
    if (!dir.ok())
        return std::move(dir).error();
    return claim_session_at(*dir, process_slot);
}

}  // namespace zephrin::instance

/*
 * Opens a path only when it leads to a regular file, checking the opened descriptor rather than
 * the path, and reads a bounded number of bytes from a descriptor.
 */
#include "persist/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zephrin::persist {

Error system_error(int code) {
    return Error(std::strerror(code));
}

Result<int> open_regular_file(const std::filesystem::path& path, bool* missing) {
    if (missing)
        *missing = false;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the type check below
    // can refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        if (missing)
            *missing = code == ENOENT;
        return system_error(code);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        int code = errno;
        ::close(fd);
        return system_error(code);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error("Not a regular file");
    }
    // Reads should block normally from here on.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Result<std::string> read_up_to(int fd, size_t limit) {
    std::string out;
    char buf[16384];
    while (out.size() < limit) {
        // With a limit of 20000, a full first read of 16384 bytes leaves 3616 to ask for.
        size_t want = std::min(sizeof buf, limit - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

}  // namespace zephrin::persist

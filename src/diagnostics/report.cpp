/*
 * Writes crash and panic reports as new private files, reads the start of a text file, and shows a
 * report's folder on the desktop. write_report stamps the current time and hands over to
 * write_report_at, which creates, fills and syncs the file. open_crash_folder runs the opener
 * first and replaces the pointer file in the root only after that has succeeded. Failures come
 * back as Result values carrying an errno text or a fixed message, and no state is kept between
 * calls.
 */
#include "diagnostics/report.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "agent/state_dir.h"
#include "diagnostics/texts.h"

extern char** environ;

namespace zephrin::diagnostics {
namespace {

Error system_error(int code) {
    return Error(std::strerror(code));
}

// write may accept only part of the data: with 100 bytes and a first result of 60, the view
// shrinks to the last 40 and the loop goes on. A call interrupted by a signal is repeated. Empty
// data succeeds without a system call.
Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

Result<void> sync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return system_error(errno);
    }
    return ok();
}

// The file manager is asked through the desktop's opener; all three streams go nowhere.
Result<void> reveal_folder(const std::filesystem::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    std::string program = "xdg-open";
    std::string arg = folder.string();
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number directly, so rc and not errno goes
    // into the message.
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return system_error(rc).context("Cannot start xdg-open");
    int status = 0;
    // Blocks until the opener ends, because its exit status decides the result. Death by a signal
    // counts as a failure just like a nonzero exit.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return system_error(errno);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Error(text::kCannotOpenCrashFolder);
    return ok();
}

std::string random_suffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // The array ends with a null character, so the last usable index is sizeof - 2: 62 characters
    // in 63 bytes give indexes 0 to 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += kChars[pick(device)];
    return s;
}

// Fills a temporary file beside the target and renames it over last-opened, so a reader finds
// either the old content or the complete new one. Both names share a directory because rename
// cannot cross file systems.
Result<void> replace_last_opened(const std::filesystem::path& root, std::string_view relative) {
    for (int attempt = 0;; ++attempt) {
        auto tmp = root / (".tmp" + random_suffix());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A name already taken draws a new suffix; attempts 0 to 8 give nine tries before
            // EEXIST is reported.
            if (errno == EEXIST && attempt < 8)
                continue;
            return system_error(errno);
        }
        auto written = write_all(fd, relative);
        // Synced before the rename, otherwise a power loss could leave the final name on a file
        // without its content.
        if (written.ok())
            written = sync_fd(fd);
        ::close(fd);
        if (written.ok() && ::rename(tmp.c_str(), (root / "last-opened").c_str()) != 0) {
            written = system_error(errno);
        }
        if (!written.ok())
            ::unlink(tmp.c_str());
        return written;
    }
}

}  // namespace

Result<std::filesystem::path> crash_root() {
    auto dir = agent::agent_state_dir();
    if (!dir.ok())
        return std::move(dir).error();
    return *dir / "crash";
}

uint64_t unix_millis() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A negative count would turn into a huge number in the unsigned cast.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Result<std::filesystem::path> write_report(const std::filesystem::path& folder,
                                           std::string_view kind, pid_t pid,
                                           std::string_view body) {
    return write_report_at(folder, kind, pid, body, unix_millis());
}

Result<std::filesystem::path> write_report_at(const std::filesystem::path& folder,
                                              std::string_view kind, pid_t pid,
                                              std::string_view body, uint64_t unix_ms) {
    auto path = folder / fmt::format("{}-{}.txt", kind, unix_ms);
    // O_EXCL refuses a name that exists, so two reports of one kind in the same folder and
    // millisecond give one file and one error.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return system_error(errno).context("Cannot create " + path.string());
    std::string report = fmt::format("{}{}\nProcess: {}\nUnix time (ms): {}\n\n{}\n",
                                     text::kReportTitle, kind, pid, unix_ms, body);
    auto result = write_all(fd, report);
    if (result.ok())
        result = sync_fd(fd);
    ::close(fd);
    if (!result.ok())
        return std::move(result).error();
    return path;
}

// Copies valid sequences unchanged. An invalid lead costs just one byte and decoding resumes at
// the next, so a truncated E2 82 at the end gives two replacement characters.
std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        // The smallest code point that needs this length, used to reject overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000;
        }
        bool valid = len != 0 && i + len <= s.size();
        // Keeps the payload bits of the lead byte; the mask is 0x1F for length 2, 0x0F for 3 and
        // 0x07 for 4. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t cp = len ? (c & (0x7F >> len)) : 0;
        for (size_t k = 1; valid && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            ++i;
        }
    }
    return out;
}

Result<std::string> read_text_prefix(const std::filesystem::path& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return system_error(errno);
    std::string bytes;
    bytes.resize(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first because close may change errno.
            int e = errno;
            ::close(fd);
            return system_error(e);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    // The limit counts bytes read, so the returned text can be longer: a replaced byte becomes
    // three.
    return utf8_lossy(bytes);
}

Result<void> open_crash_folder(const std::filesystem::path& report) {
    auto folder = report.parent_path();
    if (folder.empty())
        return Error(text::kReportNoDirectory);
    ZTRY(reveal_folder(folder));
    // The root is two levels above the report: /s/crash/session-1-2/crash-5.txt gives root
    // /s/crash and the relative path session-1-2/crash-5.txt.
    auto root = folder.parent_path();
    // At the top of the file system a folder is its own parent.
    if (root.empty() || root == folder)
        return Error(text::kReportNoRoot);
    auto relative = report.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        return Error("Report does not lie under " + root.string());
    }
    return replace_last_opened(root, relative.string());
}

}  // namespace zephrin::diagnostics

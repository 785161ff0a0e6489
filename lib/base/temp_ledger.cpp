/*
 * Keeps one note on disk for each temporary file and deletes the files that surviving notes
 * identify. A TempNote owns its note by path: note() creates it holding the path alone, created()
 * rewrites it with device and inode, and the destructor unlinks it. The sweep shares nothing with
 * these objects but the note's format, so the writing in created() and the parsing in
 * sweep_temp_ledger() must change together.
 */
#include "base/temp_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

namespace zephrin {
namespace {

namespace fs = std::filesystem;

constexpr char kSeparator = char{0};

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_error("write note", errno);
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

std::string random_note_name() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // The bounds are inclusive: 36 characters plus the closing NUL make sizeof 37, so the last
    // index is 35.
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string name;
    for (int i = 0; i < 16; ++i)
        name += kChars[pick(random)];
    return name + ".note";
}

// A note is tiny, so a plain rewrite does: after a kill in the middle, a note without an identity
// removes nothing.
Result<void> write_note(const fs::path& note, std::string_view content, int flags) {
    // The mode counts only when `flags` has O_CREAT; without it, a note that has vanished is an
    // error and is not made again.
    int fd = ::open(note.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return os_error("create note " + note.string(), errno);
    auto written = write_all(fd, content);
    ::close(fd);
    return written;
}

}  // namespace

TempNote::TempNote(TempNote&& o) noexcept
    : note_(std::move(o.note_)), path_bytes_(std::move(o.path_bytes_)) {
    // A moved-from path need not be empty, and a name left here would make the other object's
    // destructor unlink the note this one now owns.
    o.note_.clear();
}

TempNote& TempNote::operator=(TempNote&& o) noexcept {
    if (this != &o) {
        if (!note_.empty())
            ::unlink(note_.c_str());
        note_ = std::move(o.note_);
        path_bytes_ = std::move(o.path_bytes_);
        o.note_.clear();
    }
    return *this;
}

TempNote::~TempNote() {
    if (!note_.empty())
        ::unlink(note_.c_str());
}

Result<TempNote> TempNote::note(const fs::path& ledger, const fs::path& temp) {
    if (::mkdir(ledger.c_str(), 0700) != 0 && errno != EEXIST)
        return os_error("create " + ledger.string(), errno);
    std::error_code ec;
    // The sweep runs in a later process, whose working directory may differ, so a relative path
    // would not do.
    const fs::path absolute = fs::absolute(temp, ec);
    if (ec)
        return Error(ec.message());
    TempNote out;
    out.path_bytes_ = absolute.native();
    // O_EXCL makes a name already taken fail, and the next turn draws another; after nine failures
    // (attempts 0 to 8) the last error is returned.
    for (int attempt = 0;; ++attempt) {
        fs::path note = ledger / random_note_name();
        auto written = write_note(note, out.path_bytes_, O_CREAT | O_EXCL);
        if (written) {
            out.note_ = std::move(note);
            return out;
        }
        if (attempt >= 8)
            return written.error();
    }
}

Result<void> TempNote::created(int fd) {
    if (note_.empty())
        return ok();
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return os_error("fstat", errno);
    std::string content = path_bytes_;
    // For device 2049 and inode 77, the path is followed by NUL and "2049 77" with a line feed.
    content.push_back(kSeparator);
    content += std::to_string(static_cast<unsigned long long>(st.st_dev)) + ' ' +
               std::to_string(static_cast<unsigned long long>(st.st_ino)) + '\n';
    return write_note(note_, content, O_TRUNC);
}

size_t sweep_temp_ledger(const fs::path& ledger) {
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(ledger, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path note = it->path();
        if (note.extension() != ".note")
            continue;
        std::string content;
        {
            std::ifstream in(note, std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        // A path cannot contain NUL, so the first one ends it.
        const size_t separator = content.find(kSeparator);
        if (separator != std::string::npos && separator > 0) {
            const fs::path temp(content.substr(0, separator));
            const std::string identity = content.substr(separator + 1);
            unsigned long long device = 0, inode = 0;
            struct stat st {};
            if (std::sscanf(identity.c_str(), "%llu %llu", &device, &inode) == 2 &&
                ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<unsigned long long>(st.st_dev) == device &&
                static_cast<unsigned long long>(st.st_ino) == inode && ::unlink(temp.c_str()) == 0)
                ++removed;
        }
        ::unlink(note.c_str());
    }
    return removed;
}

}  // namespace zephrin

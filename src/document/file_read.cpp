#include "document/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "components/input/rope.h"
#include "document/file_errors.h"
#include "document/texts.h"

namespace zephrin::document {
namespace {

using components::Rope;

// A control byte other than tab, line feed, vertical tab, form feed and carriage return.
bool is_binary_byte(unsigned char c) {
    return c <= 0x08 || (c >= 0x0E && c <= 0x1F);
}

// The length of the longest valid UTF-8 prefix of `bytes`.
size_t valid_utf8_prefix(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return i;
        }
        if (i + len > n)
            return i;
        auto c1 = static_cast<unsigned char>(bytes[i + 1]);
        if (c1 < lo || c1 > hi)
            return i;
        for (size_t k = 2; k < len; ++k) {
            auto ck = static_cast<unsigned char>(bytes[i + k]);
            if (ck < 0x80 || ck > 0xBF)
                return i;
        }
        i += len;
    }
    return n;
}

// The length of the front of `bytes` made of printable ASCII, tab, line feed, vertical tab, form
// feed and carriage return: text that needs no UTF-8 window and no binary check.
size_t plain_prefix(std::string_view bytes) {
    auto plain = [](unsigned char c) { return c >= 0x20 ? c < 0x80 : c >= 0x09 && c <= 0x0D; };
    const size_t n = bytes.size();
    size_t i = 0;
    while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // No byte with its high bit set and none below 0x20: all eight are plain.
        const uint64_t high = word & 0x8080808080808080ull;
        const uint64_t low = (word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull;
        if ((high | low) != 0) {
            size_t k = 0;
            while (k < 8 && plain(static_cast<unsigned char>(bytes[i + k])))
                ++k;
            if (k < 8)
                return i + k;
        }
        i += 8;
    }
    while (i < n && plain(static_cast<unsigned char>(bytes[i])))
        ++i;
    return i;
}

// Builds the rope from valid pieces, handing it 64 KiB at a time so that a large file never sits
// in memory twice.
class RopeBuilder {
public:
    void append(std::string_view valid) {
        // A read's worth of text with nothing waiting goes into the rope straight from the read
        // buffer, without a copy through the pending text first.
        if (pending_.empty() && valid.size() >= kReadBuffer / 2) {
            const size_t end = rope_.len();
            rope_.splice(end, end, Rope(valid));
            return;
        }
        pending_.append(valid);
        if (pending_.size() >= kReadBuffer)
            flush();
    }
    Rope finish() {
        flush();
        return std::move(rope_);
    }

private:
    void flush() {
        if (pending_.empty())
            return;
        const size_t end = rope_.len();
        rope_.splice(end, end, Rope(pending_));
        pending_.clear();
    }
    Rope rope_;
    std::string pending_;
};

// The decoder's state between reads: the window of bytes not yet known to be valid.
class TextDecoder {
public:
    explicit TextDecoder(size_t limit) : limit_(limit) {}
    // Takes `bytes` (a read buffer); fails on the limit, a control byte or a full invalid window.
    Result<void> feed(std::string_view bytes) {
        // Nothing waits in the window: the plain text at the front (printable ASCII, tabs and
        // line breaks) goes to the rope at once, eight bytes at a time. What follows it (a
        // character of more than one byte, a control byte, an incomplete character at the end)
        // goes through the window below, so every limit and refusal is the window's.
        if (window_.empty() && total_ + bytes.size() <= limit_) {
            const size_t plain = plain_prefix(bytes);
            total_ += plain;
            builder_.append(bytes.substr(0, plain));
            bytes.remove_prefix(plain);
        }
        while (!bytes.empty()) {
            const size_t take = std::min(bytes.size(), kUtf8Window - window_.size());
            total_ += take;
            if (total_ > limit_)
                return Error(text::kTextGrew);
            std::string_view moved = bytes.substr(0, take);
            for (char c : moved)
                if (is_binary_byte(static_cast<unsigned char>(c)))
                    return Error(text::kBinary);
            window_.append(moved);
            bytes.remove_prefix(take);
            const size_t valid = valid_utf8_prefix(window_);
            builder_.append(std::string_view(window_).substr(0, valid));
            window_.erase(0, valid);
            if (window_.size() == kUtf8Window)
                return Error(text::kNoValidUtf8);
        }
        return {};
    }
    Result<Rope> finish() {
        if (!window_.empty())
            return Error(text::kInvalidUtf8);
        return builder_.finish();
    }

private:
    RopeBuilder builder_;
    std::string window_;
    size_t total_{0};
    size_t limit_;
};

Result<struct stat> stat_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return io_error(errno);
    return st;
}

// Reads into `buffer`, retrying an interrupted read; 0 at the end.
Result<size_t> read_some(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return io_error(errno);
    }
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Result<FileDescriptor> open_regular_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return io_error(errno);
    FileDescriptor file(fd);
    auto st = ZTRY(stat_of(fd));
    if (!S_ISREG(st.st_mode))
        return Error(text::kNotRegularFile);
    return file;
}

Result<FileIdentity> identity_of(const FileDescriptor& file) {
    return persist::identity_of(ZTRY(stat_of(file.get())));
}

Result<components::Rope> decode_text_file(const FileDescriptor& file, size_t limit) {
    auto st = ZTRY(stat_of(file.get()));
    if (static_cast<uint64_t>(st.st_size) > limit)
        return Error(text::kTextTooLarge);
    std::string buffer(kReadBuffer, '\0');
    TextDecoder decoder(limit);
    for (;;) {
        size_t n = ZTRY(read_some(file.get(), buffer.data(), buffer.size()));
        if (n == 0)
            return decoder.finish();
        ZTRY(decoder.feed(std::string_view(buffer.data(), n)));
    }
}

Result<components::Rope> decode_text_bytes(std::string_view bytes, size_t limit) {
    TextDecoder decoder(limit);
    while (!bytes.empty()) {
        auto piece = bytes.substr(0, kReadBuffer);
        ZTRY(decoder.feed(piece));
        bytes.remove_prefix(piece.size());
    }
    return decoder.finish();
}

Result<components::Rope> read_text_file(const std::filesystem::path& path) {
    auto file = ZTRY(open_regular_file(path));
    return decode_text_file(file);
}

timespec change_clock_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

std::optional<FileIdentity> settled_identity(const FileIdentity& identity, timespec started) {
    const bool earlier = identity.changed_seconds < started.tv_sec ||
                         (identity.changed_seconds == started.tv_sec &&
                          identity.changed_nanoseconds < started.tv_nsec);
    if (!earlier)
        return std::nullopt;
    return identity;
}

Result<TextAndIdentity> read_text_and_identity(const std::filesystem::path& path) {
    const timespec started = change_clock_now();
    auto file = ZTRY(open_regular_file(path));
    const FileIdentity before = ZTRY(identity_of(file));
    TextAndIdentity read{ZTRY(decode_text_file(file)), std::nullopt};
    const FileIdentity after = ZTRY(identity_of(file));
    if (after == before && static_cast<int64_t>(read.text.len()) == before.size)
        read.identity = settled_identity(before, started);
    return read;
}

Result<bool> file_matches_text(const std::filesystem::path& path, const TextSnapshot& text) {
    auto file = ZTRY(open_regular_file(path));
    auto st = ZTRY(stat_of(file.get()));
    if (static_cast<uint64_t>(st.st_size) != text.len())
        return false;
    std::string buffer(kReadBuffer, '\0');
    size_t have = 0, used = 0;
    bool eof = false;
    // Fills `out` with exactly `size` bytes of the file; false when the file ended first.
    auto take = [&](char* out, size_t size) -> Result<bool> {
        while (size > 0) {
            if (used == have) {
                if (eof)
                    return false;
                have = ZTRY(read_some(file.get(), buffer.data(), buffer.size()));
                used = 0;
                if (have == 0) {
                    eof = true;
                    return false;
                }
            }
            size_t n = std::min(size, have - used);
            std::memcpy(out, buffer.data() + used, n);
            used += n;
            out += n;
            size -= n;
        }
        return true;
    };
    char piece[kUtf8Window];
    std::optional<Error> failure;
    bool same = true;
    text.rope.for_each_chunk(0, text.len(), [&](std::string_view chunk, size_t) {
        while (!chunk.empty()) {
            size_t n = std::min(chunk.size(), kUtf8Window);
            auto got = take(piece, n);
            if (!got) {
                failure = got.error();
                return false;
            }
            if (!*got || std::memcmp(piece, chunk.data(), n) != 0) {
                same = false;
                return false;
            }
            chunk.remove_prefix(n);
        }
        return true;
    });
    if (failure)
        return *failure;
    if (!same)
        return false;
    // One byte more means the file grew after its size was read.
    char extra;
    auto more = ZTRY(take(&extra, 1));
    return !more;
}

Result<std::pair<bool, bool>> file_matches_texts(const std::filesystem::path& path,
                                                 const TextSnapshot& first,
                                                 const TextSnapshot& second) {
    auto file = ZTRY(open_regular_file(path));
    return file_matches_texts(file, first, second);
}

Result<std::pair<bool, bool>> file_matches_texts(const FileDescriptor& file,
                                                 const TextSnapshot& first,
                                                 const TextSnapshot& second) {
    if (::lseek(file.get(), 0, SEEK_SET) < 0)
        return io_error(errno);
    auto st = ZTRY(stat_of(file.get()));
    const auto size = static_cast<uint64_t>(st.st_size);
    const TextSnapshot* texts[2] = {&first, &second};
    bool same[2] = {size == first.len(), size == second.len()};
    if (!same[0] && !same[1])
        return std::pair{false, false};
    std::string buffer(kReadBuffer, '\0');
    size_t at = 0;
    while (same[0] || same[1]) {
        const size_t n = ZTRY(read_some(file.get(), buffer.data(), buffer.size()));
        for (int i = 0; i < 2; ++i) {
            if (!same[i])
                continue;
            const TextSnapshot& text = *texts[i];
            // The file ended early, or holds more than its size said (it grew meanwhile).
            if (n == 0 ? at != text.len() : at + n > text.len()) {
                same[i] = false;
                continue;
            }
            size_t done = 0;
            text.rope.for_each_chunk(at, at + n, [&](std::string_view piece, size_t) {
                same[i] = std::memcmp(piece.data(), buffer.data() + done, piece.size()) == 0;
                done += piece.size();
                return same[i];
            });
        }
        if (n == 0)
            break;
        at += n;
    }
    return std::pair{same[0], same[1]};
}

std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path) {
    auto file = open_regular_file(path);
    if (!file)
        return std::nullopt;
    auto id = identity_of(*file);
    if (!id)
        return std::nullopt;
    return *id;
}

Result<std::string> read_image_bytes(const std::filesystem::path& path) {
    auto file = ZTRY(open_regular_file(path));
    auto st = ZTRY(stat_of(file.get()));
    if (static_cast<uint64_t>(st.st_size) > kImageLimit)
        return Error(text::kImageTooLarge);
    // Room for the size the file has now and one byte more, so that a file that grew meanwhile
    // is seen: the buffer grows only for such a file, up to one byte past the limit, instead of
    // every picture filling a buffer as large as the limit first.
    std::string bytes;
    bytes.resize(std::min<size_t>(static_cast<size_t>(st.st_size), kImageLimit) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > kImageLimit)
                break;
            bytes.resize(std::min(kImageLimit + 1, bytes.size() * 2));
        }
        size_t n = ZTRY(read_some(file.get(), bytes.data() + got, bytes.size() - got));
        if (n == 0)
            break;
        got += n;
    }
    if (got > kImageLimit)
        return Error(text::kImageGrew);
    bytes.resize(got);
    return bytes;
}

}  // namespace zephrin::document

#include "document/file_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "base/temp_ledger.h"
#include "document/file_errors.h"
#include "document/file_read.h"
#include "document/own_saves.h"
#include "document/texts.h"

namespace zephrin::document {
namespace {

namespace fs = std::filesystem;

// The umask as the kernel reports it, read without changing it (umask(2) would, for every thread
// at once).
unsigned read_umask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A temporary file beside the target, removed with the object unless it was moved into place.
// With a ledger (temp_ledger.h) its path is noted before it exists and its identity before a byte
// is written, so a kill in the middle of the write leaves nothing the next launch does not remove.
class TempFile {
public:
    static Result<TempFile> create(const fs::path& folder, const std::optional<fs::path>& ledger) {
        static constexpr char kChars[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        thread_local std::mt19937_64 random{std::random_device{}()};
        std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
        for (int attempt = 0;; ++attempt) {
            std::string name = ".tmp";
            for (int i = 0; i < 6; ++i)
                name += kChars[pick(random)];
            fs::path path = folder / name;
            TempNote note;
            if (ledger) {
                // Without a note the file is still written: a leftover is better than no save.
                if (auto noted = TempNote::note(*ledger, path))
                    note = std::move(*noted);
            }
            int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)note.created(fd);
                return TempFile(std::move(path), fd, std::move(note));
            }
            if (errno != EEXIST || attempt >= 16)
                return io_error(errno);
        }
    }
    TempFile(TempFile&& o) noexcept
        : path_(std::move(o.path_)), fd_(o.fd_), note_(std::move(o.note_)) {
        o.fd_ = -1;
        o.path_.clear();
    }
    TempFile(const TempFile&) = delete;
    ~TempFile() {
        close();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Moved into place: nothing left to delete, nothing left to note.
    void release() {
        path_.clear();
        note_ = TempNote();
    }

private:
    TempFile(fs::path path, int fd, TempNote note)
        : path_(std::move(path)), fd_(fd), note_(std::move(note)) {}
    fs::path path_;
    int fd_{-1};
    TempNote note_;
};

Result<void> retry_eintr(const std::function<int()>& call) {
    for (;;) {
        if (call() == 0)
            return {};
        if (errno != EINTR)
            return io_error(errno);
    }
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return io_error(errno);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// The rename is durable only once the folder that records it is synced.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

using Writer = std::function<Result<void>(int fd)>;

Result<void> fill(TempFile& temp, const Writer& write, unsigned mode) {
    ZTRY(retry_eintr([&] { return ::fchmod(temp.fd(), mode); }));
    ZTRY(write(temp.fd()));
    ZTRY(retry_eintr([&] { return ::fsync(temp.fd()); }));
    temp.close();
    return {};
}

// Moves `temp` to `target` unless something is there already.
Result<void> move_new(TempFile& temp, const fs::path& target) {
    int rc = ::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the exclusive rename: a hard link refuses an existing name too.
        rc = ::link(temp.path().c_str(), target.c_str());
    }
    if (rc != 0) {
        if (errno == EEXIST)
            return Error(text::kFileExists);
        return io_error(errno);
    }
    ::unlink(temp.path().c_str());
    temp.release();
    sync_folder(target.parent_path());
    return {};
}

bool is_plain_name(const fs::path& name) {
    return !name.empty() && name != "." && name != "..";
}

// Called once the temporary file holds the text, synced, just before it goes in place of `target`.
using BeforePut = std::function<void(const fs::path& target, const fs::path& temp)>;

Result<fs::path> save_new(const fs::path& requested, const Writer& write,
                          const std::optional<fs::path>& ledger, const BeforePut& before_put = {}) {
    if (!is_plain_name(requested.filename()))
        return Error(text::kEnterFilename);
    fs::path parent = requested.parent_path();
    if (parent.empty())
        return Error(text::kChooseDirectory);
    std::error_code ec;
    fs::path folder = fs::canonical(parent, ec);
    if (ec)
        return io_error(ec.value());
    fs::path target = folder / requested.filename();
    auto temp = ZTRY(TempFile::create(folder, ledger));
    ZTRY(fill(temp, write, new_file_mode()));
    if (before_put)
        before_put(target, temp.path());
    ZTRY(move_new(temp, target));
    return target;
}

// The refusal carrying what the file holds now (or why it cannot be read).
Error file_changed(const fs::path& target) {
    auto now = read_text_file(target);
    if (!now)
        return now.error();
    return Error(text::kFileChanged).with_payload(FileChanged{TextSnapshot{std::move(*now)}});
}

bool is_missing(const Error& e) {
    const auto* os = e.find_payload<OsErrorCode>();
    return os && os->code == ENOENT;
}

Writer rope_writer(const TextSnapshot& text) {
    return [&text](int fd) { return write_rope(text, fd); };
}

// The note of a save about to put `text` in place (own_saves.h): the temporary file's identity,
// which the rename keeps, and the digest of the text. A note that cannot be written costs only the
// next launch's knowledge of this save, never the save itself.
BeforePut own_save_note(const SaveJob& job) {
    if (!job.marks)
        return {};
    return [&job](const fs::path& target, const fs::path& temp) {
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0)
            return;
        const OwnSave save{target, persist::identity_of(st), text_digest(job.text.rope),
                           job.marks->mark, job.marks->earlier};
        if (auto noted = note_own_save(job.marks->folder, save); !noted)
            std::fprintf(stderr, "%s%s\n", text::kCannotNoteSave,
                         noted.error().to_string().c_str());
    };
}

// The file is read and compared before the temporary file exists, once for both texts, so that
// what a kill can leave behind is only the write; after the sync it is compared once more, as the
// rename must not replace a change made meanwhile.
Result<fs::path> save_replace(const SaveJob& job) {
    const fs::path& target = job.target;
    auto matches = file_matches_texts(target, job.text, job.expected);
    if (!matches) {
        // Deleted outside while open: written as a new file when its folder is still there,
        // never over something that appeared meanwhile.
        std::error_code ec;
        if (is_missing(matches.error()) && !target.parent_path().empty() &&
            fs::is_directory(target.parent_path(), ec)) {
            ZTRY(save_new(target, rope_writer(job.text), job.ledger, own_save_note(job)));
            return target;
        }
        return matches.error();
    }
    if (matches->first)
        return target;  // the file holds this text already: nothing to write
    if (!matches->second)
        return file_changed(target);
    unsigned mode;
    {
        auto file = ZTRY(open_regular_file(target));
        struct stat st {};
        if (::fstat(file.get(), &st) != 0)
            return io_error(errno);
        mode = st.st_mode & 07777;
    }
    fs::path folder = target.parent_path();
    if (folder.empty())
        return Error(text::kNoParent);
    auto temp = ZTRY(TempFile::create(folder, job.ledger));
    ZTRY(fill(temp, rope_writer(job.text), mode));
    // Noted before the last check, not between it and the rename, which stay as close together
    // as they were; a save the check refuses leaves a note of a file that never went in place,
    // which no file is ever taken for.
    if (auto note = own_save_note(job))
        note(target, temp.path());
    // Checked again: the file may have changed while the text was written.
    auto after = ZTRY(file_matches_texts(target, job.text, job.expected));
    if (after.first)
        return target;
    if (!after.second)
        return file_changed(target);
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        return io_error(errno);
    temp.release();
    sync_folder(folder);
    return target;
}

Writer bytes_writer(std::string_view bytes) {
    return [bytes](int fd) { return write_all(fd, bytes); };
}

}  // namespace

unsigned new_file_mode() {
    static const unsigned mask = read_umask();
    return 0666u & ~mask;
}

Result<void> write_rope(const TextSnapshot& text, int fd) {
    std::string buffer;
    buffer.reserve(kReadBuffer);
    std::optional<Error> failure;
    text.rope.for_each_chunk(0, text.len(), [&](std::string_view chunk, size_t) {
        if (buffer.size() + chunk.size() > kReadBuffer) {
            if (auto w = write_all(fd, buffer); !w) {
                failure = w.error();
                return false;
            }
            buffer.clear();
        }
        if (chunk.size() >= kReadBuffer) {
            if (auto w = write_all(fd, chunk); !w) {
                failure = w.error();
                return false;
            }
            return true;
        }
        buffer.append(chunk);
        return true;
    });
    if (failure)
        return *failure;
    return write_all(fd, buffer);
}

Result<fs::path> save_text_atomically(const SaveJob& job) {
    if (job.text.len() > kTextLimit)
        return Error(text::kTextTooLarge);
    return job.mode == SaveMode::New
               ? save_new(job.target, rope_writer(job.text), job.ledger, own_save_note(job))
               : save_replace(job);
}

Result<void> write_document(const fs::path& path, std::string_view text) {
    if (text.size() > kTextLimit)
        return Error(text::kTextTooLarge);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return io_error(errno);
        return write_new_file(path, text);
    }
    if (!S_ISREG(st.st_mode))
        return Error(text::kNotRegularFile);
    fs::path folder = path.parent_path();
    if (folder.empty())
        return Error(text::kNoParent);
    auto temp = ZTRY(TempFile::create(folder, std::nullopt));
    ZTRY(fill(temp, bytes_writer(text), st.st_mode & 07777));
    if (::rename(temp.path().c_str(), path.c_str()) != 0)
        return io_error(errno);
    temp.release();
    sync_folder(folder);
    return {};
}

Result<void> write_new_file(const fs::path& path, std::string_view bytes) {
    ZTRY(save_new(path, bytes_writer(bytes), std::nullopt));
    return {};
}

}  // namespace zephrin::document

#include "git/diff_sides.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <random>

#include "agent/child_process.h"
#include "base/lowercase.h"
#include "git/commands.h"
#include "git/path_compare.h"

namespace zephrin::git {
namespace {

constexpr size_t kCacheBudget = 64u << 20;
constexpr size_t kDiffEntries = 128;
constexpr size_t kBlobEntries = 256;

const std::vector<std::string_view> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp",
                                                        "bmp", "tif", "tiff", "svg"};

bool location_path_ok(const Path& path) {
    const std::string text = path.string();
    return is_repository_path(text);
}

Result<FileStamp> stamp_of(const Path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileStamp{};
        return os_error("Cannot read " + path.string(), errno);
    }
    FileStamp s;
    s.present = true;
    s.inode = st.st_ino;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime_s = st.st_mtim.tv_sec;
    s.mtime_ns = st.st_mtim.tv_nsec;
    s.ctime_s = st.st_ctim.tv_sec;
    s.ctime_ns = st.st_ctim.tv_nsec;
    s.mode = st.st_mode;
    return s;
}

// A file written again within the file system's timestamp tick keeps its stamp, so a stamp is
// trusted only when it is older than the moment it was read (the check git calls "racy").
struct timespec coarse_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool stamped_before(const FileStamp& s, const struct timespec& t) {
    auto before = [&](int64_t sec, int64_t ns) {
        return sec < t.tv_sec || (sec == t.tv_sec && ns < t.tv_nsec);
    };
    return !s.present || (before(s.mtime_s, s.mtime_ns) && before(s.ctime_s, s.ctime_ns));
}

bool settled(const DiffFingerprint& print, const struct timespec& read_at) {
    return std::all_of(print.stamps.begin(), print.stamps.end(),
                       [&](const FileStamp& s) { return stamped_before(s, read_at); });
}

std::optional<Path> global_attributes(const Repository& repo, const RepositoryStatus& status) {
    if (status.attributes_file)
        return status.attributes_file->is_absolute() ? *status.attributes_file
                                                     : repo.root / *status.attributes_file;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
        return Path(xdg) / "git/attributes";
    if (const char* home = std::getenv("HOME"))
        return Path(home) / ".config/git/attributes";
    return std::nullopt;
}

Result<DiffFingerprint> diff_fingerprint(const Repository& repo, const Path& path,
                                         const RepositoryStatus& status, const FileStatus* entry) {
    DiffFingerprint print;
    print.stamps.push_back(ZTRY(stamp_of(repo.root / path)));
    print.stamps.push_back(ZTRY(stamp_of(repo.git_dir / "index")));
    print.stamps.push_back(ZTRY(stamp_of(repo.common_dir / "info/attributes")));
    Path dir = (repo.root / path).parent_path();
    while (true) {
        print.stamps.push_back(ZTRY(stamp_of(dir / ".gitattributes")));
        if (same_path(dir, repo.root) || dir == dir.parent_path())
            break;
        dir = dir.parent_path();
    }
    if (auto global = global_attributes(repo, status))
        print.stamps.push_back(ZTRY(stamp_of(*global)));
    print.head_oid = status.head_oid;
    if (entry)
        print.status = DiffFingerprintStatus{entry->path,         entry->rename_source,
                                             entry->index_status, entry->worktree_status,
                                             entry->untracked,    entry->unmerged};
    print.config_digest = status.config_digest;
    print.generation = repo.shared->status_generation.load();
    return print;
}

size_t side_bytes(const DiffSide& s) {
    return s.text.size() + (s.raw ? s.raw->size() : 0);
}

size_t loaded_bytes(const LoadedDiff& d) {
    size_t n = d.old_text.size() + d.new_text.size();
    if (d.image) {
        n += d.image->first ? d.image->first->size() : 0;
        n += d.image->second ? d.image->second->size() : 0;
    }
    return n;
}

// A blob's bytes, read by one run whose output may hold the comparison limit and no more: a
// larger blob stops git at the limit instead of being read whole.
Result<std::string> read_limited_blob(const Repository& repo, agent::ChildCommand command) {
    auto output = run_git_with_input(repo, command, std::nullopt, {kSideLimit, kStderrCap});
    if (!output && output_over_limit(output.error()))
        return Error(std::string(kTooLarge));
    return git_check_exit(ZTRY(std::move(output)));
}

// Keeps a side read from git's objects in the blob cache, emptied first when it is full.
Result<void> remember_blob(const Repository& repo, const std::string& key, const DiffSide& side) {
    auto lock = ZTRY(lock_with_deadline(repo, repo.shared->blob_mutex));
    auto& blobs = repo.shared->blobs;
    if (blobs.size() > kBlobEntries - 1) {
        blobs.clear();
    } else {
        size_t total = side_bytes(side);
        for (auto& [k, v] : blobs)
            total += side_bytes(v);
        if (total > kCacheBudget)
            blobs.clear();
    }
    blobs[key] = side;
    return {};
}

Result<DiffSide> read_blob_side(const Repository& repo, const std::string& mode,
                                const std::string& id) {
    if (!valid_utf8(mode) || !valid_utf8(id))
        return Error(std::string(kInvalidUtf8));
    if (mode == "160000")
        return DiffSide{"Subproject commit " + id + "\n", mode, nullptr, false};
    if (std::all_of(id.begin(), id.end(), [](char c) { return c == '0'; }))
        return DiffSide{"", mode, nullptr, false};
    const std::string key = mode + ":" + id;
    {
        auto lock = ZTRY(lock_with_deadline(repo, repo.shared->blob_mutex));
        auto hit = repo.shared->blobs.find(key);
        if (hit != repo.shared->blobs.end())
            return hit->second;
    }
    agent::ChildCommand command = git_command(repo.root);
    command.args.insert(command.args.end(), {"cat-file", "blob", id});
    DiffSide side = side_from_bytes(ZTRY(read_limited_blob(repo, std::move(command))), mode);
    ZTRY(remember_blob(repo, key, side));
    return side;
}

// The answer of `cat-file --batch` for one name: the blob's id and its bytes, or none when git
// named no blob, it is over the comparison limit, or the answer is not whole.
std::optional<std::pair<std::string, std::string>> batch_blob(const Result<GitOutput>& run) {
    if (!run || !run->success())
        return std::nullopt;
    std::string_view out = run->out;
    const size_t line_end = out.find('\n');
    if (line_end == std::string_view::npos)
        return std::nullopt;
    const std::string_view header = out.substr(0, line_end);
    const size_t first = header.find(' '), second = header.rfind(' ');
    if (first == std::string_view::npos || second == first ||
        header.substr(first + 1, second - first - 1) != "blob")
        return std::nullopt;
    size_t size = 0;
    const std::string_view digits = header.substr(second + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size() || size > kSideLimit ||
        out.size() != line_end + 1 + size + 1 || out.back() != '\n')
        return std::nullopt;
    return std::make_pair(std::string(header.substr(0, first)),
                          std::string(out.substr(line_end + 1, size)));
}

// NUL-ended records "<before tab>\t<path>"; the first whose path is `path` and whose fields
// `accept` takes.
template <typename Accept>
Result<std::optional<std::vector<std::string>>> find_record(std::string_view output,
                                                            std::string_view path,
                                                            std::string_view invalid,
                                                            size_t field_count, Accept accept) {
    while (!output.empty()) {
        size_t end = output.find('\0');
        std::string_view record = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (record.empty())
            continue;
        size_t tab = record.find('\t');
        if (tab == std::string_view::npos)
            return Error(std::string(invalid));
        if (record.substr(tab + 1) != path)
            continue;
        std::vector<std::string> fields;
        std::string_view head = record.substr(0, tab);
        size_t start = 0;
        while (true) {
            size_t space = head.find(' ', start);
            fields.emplace_back(
                head.substr(start, space == std::string_view::npos ? head.npos : space - start));
            if (space == std::string_view::npos)
                break;
            start = space + 1;
        }
        if (fields.size() != field_count)
            return Error(std::string(invalid));
        if (accept(fields))
            return std::optional<std::vector<std::string>>(std::move(fields));
    }
    return std::optional<std::vector<std::string>>();
}

Result<DiffSide> read_tree_side(const Repository& repo, const std::string& path) {
    std::string out = ZTRY(run_git(repo, {"ls-tree", "-z", "HEAD", "--", path}));
    auto fields = ZTRY(find_record(out, path, "Invalid Git tree entry", 3,
                                   [](const std::vector<std::string>&) { return true; }));
    if (!fields)
        return DiffSide{};
    const auto& f = *fields;
    if (f[1] == "blob")
        return read_blob_side(repo, f[0], f[2]);
    if (f[1] == "tree")
        return DiffSide{};
    if (f[1] == "commit" && f[0] == "160000")
        return read_blob_side(repo, f[0], f[2]);
    return Error("Unsupported Git object type");
}

// With `ahead`, the entry's bytes are asked for beside the listing that names the entry, and
// kept only when git gives them under the listed id: a first load waits for one git run, not two
// one after the other.
Result<DiffSide> read_index_side(const Repository& repo, const std::string& path, char stage,
                                 bool ahead = false) {
    std::future<Result<GitOutput>> reading;
    if (ahead && path.find('\n') == std::string::npos)
        reading = std::async(std::launch::async, [&repo, &path, stage] {
            agent::ChildCommand command = git_command(repo.root);
            command.args.insert(command.args.end(), {"cat-file", "--batch"});
            return run_git_with_input(repo, command, std::string(":") + stage + ":" + path + "\n",
                                      {kSideLimit + 256, kStderrCap});
        });
    std::string out = ZTRY(run_git(repo, {"ls-files", "--stage", "-z", "--", path}));
    auto fields = ZTRY(find_record(
        out, path, "Invalid Git index entry", 3,
        [&](const std::vector<std::string>& f) { return f[2].size() == 1 && f[2][0] == stage; }));
    if (!fields)
        return DiffSide{};
    const std::string& mode = (*fields)[0];
    const std::string& id = (*fields)[1];
    if (reading.valid() && mode != "160000" && valid_utf8(mode) && valid_utf8(id)) {
        if (auto blob = batch_blob(reading.get()); blob && blob->first == id) {
            DiffSide side = side_from_bytes(std::move(blob->second), mode);
            ZTRY(remember_blob(repo, mode + ":" + id, side));
            return side;
        }
    }
    return read_blob_side(repo, mode, id);
}

std::string quote_alternate_path(const std::string& path) {
    std::string out = "\"";
    for (unsigned char c : path) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7e) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct TempDir {
    Path path;
    ~TempDir() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

Result<DiffSide> convert_worktree_file(const Repository& repo, const std::string& path) {
    TempDir temp;
    std::string pattern = (agent::system_temp_folder() / "zephrin-diff-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return os_error("Cannot create a temporary folder", errno);
    temp.path = pattern;
    std::error_code ec;
    std::filesystem::create_directory(temp.path / "objects", ec);
    if (ec)
        return Error(ec.message());
    const Path index = repo.git_dir / "index";
    std::filesystem::copy_file(index, temp.path / "index", ec);
    if (ec && std::filesystem::exists(index))
        return Error(ec.message());
    // Git trusts an entry whose stat matches unless the file changed at or after the index was
    // written; a copy stamped now would hide a same-size edit made in the index's second, so the
    // copy keeps the index's own times.
    if (!ec) {
        struct stat st {};
        if (::stat(index.c_str(), &st) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            if (::utimensat(AT_FDCWD, (temp.path / "index").c_str(), times, 0) != 0)
                return os_error("Cannot copy the index's times", errno);
        }
    }
    auto conversion = [&](std::vector<std::string> args) {
        agent::ChildCommand command = git_command(repo.root);
        command.env["GIT_INDEX_FILE"] = (temp.path / "index").string();
        command.env["GIT_OBJECT_DIRECTORY"] = (temp.path / "objects").string();
        command.env["GIT_ALTERNATE_OBJECT_DIRECTORIES"] =
            quote_alternate_path((repo.common_dir / "objects").string());
        command.env_unset.erase("GIT_INDEX_FILE");
        command.env_unset.erase("GIT_OBJECT_DIRECTORY");
        command.env_unset.erase("GIT_ALTERNATE_OBJECT_DIRECTORIES");
        command.args.insert(command.args.end(),
                            {"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-c",
                             "core.splitIndex=false"});
        command.args.insert(command.args.end(), args.begin(), args.end());
        return command;
    };
    ZTRY(git_check_exit(ZTRY(run_git_with_input(
        repo, conversion({"add", "--force", "--sparse", "--", path}), std::nullopt))));
    // The entry git made (its mode) and its bytes are read side by side from the throwaway
    // index; the bytes are the stage-0 entry's at the path, which is the entry listed.
    auto reading_bytes = std::async(std::launch::async, [&] {
        return read_limited_blob(repo, conversion({"cat-file", "blob", ":0:" + path}));
    });
    auto listed = run_git_with_input(repo, conversion({"ls-files", "--stage", "-z", "--", path}),
                                     std::nullopt);
    auto bytes = reading_bytes.get();
    std::string listing = ZTRY(git_check_exit(ZTRY(std::move(listed))));
    std::optional<std::string> record;
    std::string_view rest = listing;
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        std::string_view r = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        size_t tab = r.find('\t');
        if (tab != std::string_view::npos && r.substr(tab + 1) == path) {
            record = std::string(r.substr(0, tab));
            break;
        }
    }
    if (!record)
        return Error("Git could not convert this file");
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t space = record->find(' ', start);
        fields.push_back(
            record->substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    if (fields.size() != 3 || fields[2] != "0")
        return Error("Invalid converted Git entry");
    if (!valid_utf8(fields[1]) || !valid_utf8(fields[0]))
        return Error(std::string(kInvalidUtf8));
    return side_from_bytes(ZTRY(std::move(bytes)), fields[0]);
}

// The attributes that make git convert a file on its way into the index.
constexpr std::array<const char*, 6> kConvertingAttributes = {
    "text", "eol", "crlf", "ident", "working-tree-encoding", "filter"};

// Whether `check-attr -z` output leaves every attribute asked about unspecified.
bool all_unspecified(std::string_view output) {
    // Records of three fields, each ended by a NUL: the path, the attribute, its value.
    size_t fields = 0;
    while (!output.empty()) {
        size_t end = output.find('\0');
        if (end == std::string_view::npos)
            return false;
        if (fields % 3 == 2 && output.substr(0, end) != "unspecified")
            return false;
        output.remove_prefix(end + 1);
        ++fields;
    }
    return fields == 3 * kConvertingAttributes.size();
}

// Every folder on the way to `path` is a plain folder of this working tree: no symbolic link,
// no other repository, which git refuses or reads on its own terms.
bool plain_folders_to(const Path& root, const std::string& path) {
    Path at = root;
    const Path relative(path);
    for (auto it = relative.begin(); std::next(it) != relative.end(); ++it) {
        at /= *it;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (::lstat((at / ".git").c_str(), &st) == 0)
            return false;
    }
    return true;
}

Result<std::string> read_whole_file(const Path& full) {
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return os_error("Cannot read " + full.string(), errno);
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return os_error("Cannot read " + full.string(), error);
        }
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > kSideLimit) {
            ::close(fd);
            return Error(std::string(kTooLarge));
        }
    }
    ::close(fd);
    return bytes;
}

// A file that no attribute converts, in a configuration that converts nothing, goes into the
// index as its bytes, with the mode its executable bit gives: read here, beside one question to
// git about its attributes, instead of staging it into a throwaway index and reading it back
// (three runs of git one after another). None when git might store something else.
Result<std::optional<DiffSide>> read_unconverted_file(const Repository& repo,
                                                      const std::string& path,
                                                      const struct stat& st) {
    {
        std::lock_guard lock(repo.shared->drivers_mutex);
        if (!repo.shared->worktree_bytes_kept)
            return std::optional<DiffSide>();
    }
    if (!plain_folders_to(repo.root, path))
        return std::optional<DiffSide>();
    auto asking = std::async(std::launch::async, [&] {
        std::vector<std::string> args = {"check-attr", "-z"};
        args.insert(args.end(), kConvertingAttributes.begin(), kConvertingAttributes.end());
        args.insert(args.end(), {"--", path});
        return run_git(repo, args);
    });
    auto bytes = read_whole_file(repo.root / path);
    auto attributes = asking.get();
    if (!all_unspecified(ZTRY(std::move(attributes))))
        return std::optional<DiffSide>();
    return std::optional<DiffSide>(
        side_from_bytes(ZTRY(std::move(bytes)), st.st_mode & S_IXUSR ? "100755" : "100644"));
}

Result<DiffSide> read_worktree_side(const Repository& repo, const std::string& path,
                                    const DiffSide& older) {
    const Path full = repo.root / path;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return DiffSide{};
        return os_error("Cannot read " + full.string(), errno);
    }
    if (S_ISDIR(st.st_mode)) {
        if (older.mode != "160000")
            return DiffSide{};
        agent::ChildCommand command = git_command(full);
        command.args.insert(command.args.end(), {"rev-parse", "HEAD"});
        std::string head =
            ZTRY(git_check_exit(ZTRY(run_git_with_input(repo, command, std::nullopt))));
        return DiffSide{"Subproject commit " +
                            std::string(agent::trim_whitespace(agent::utf8_lossy(head))) + "\n",
                        "160000", nullptr, false};
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        Path target = std::filesystem::read_symlink(full, ec);
        if (ec)
            return Error(ec.message());
        return side_from_bytes(target.string(), "120000");
    }
    if (S_ISREG(st.st_mode)) {
        if (static_cast<uint64_t>(st.st_size) > kSideLimit)
            return Error(std::string(kTooLarge));
        if (auto as_is = ZTRY(read_unconverted_file(repo, path, st)))
            return std::move(*as_is);
        return convert_worktree_file(repo, path);
    }
    return Error(std::string(kCannotCompareType));
}

Bytes image_bytes(const DiffSide& side) {
    if (side.mode != "100644" && side.mode != "100755")
        return nullptr;
    if (side.raw)
        return side.raw;
    return std::make_shared<const std::string>(side.text);
}

bool sides_are_regular_files(std::initializer_list<const DiffSide*> sides) {
    return std::all_of(sides.begin(), sides.end(), [](const DiffSide* s) {
        return s->mode.empty() || s->mode == "100644" || s->mode == "100755";
    });
}

}  // namespace

bool same_loaded(const LoadedDiff& a, const LoadedDiff& b) {
    auto same_bytes = [](const Bytes& x, const Bytes& y) {
        return (!x && !y) || (x && y && *x == *y);
    };
    bool images = (!a.image && !b.image) ||
                  (a.image && b.image && same_bytes(a.image->first, b.image->first) &&
                   same_bytes(a.image->second, b.image->second));
    return images && a.is_file == b.is_file && a.old_text == b.old_text &&
           a.new_text == b.new_text && std::string_view(a.old_label) == b.old_label &&
           std::string_view(a.new_label) == b.new_label && a.message == b.message &&
           a.old_exists == b.old_exists && a.new_exists == b.new_exists;
}

DiffSide side_from_bytes(std::string bytes, std::string mode) {
    DiffSide side;
    side.mode = std::move(mode);
    if (bytes.find('\0') != std::string::npos || !valid_utf8(bytes)) {
        side.binary = true;
        side.raw = std::make_shared<const std::string>(std::move(bytes));
    } else {
        side.text = std::move(bytes);
    }
    return side;
}

namespace {

const FileStatus* status_entry(const RepositoryStatus& status, const Path& path) {
    for (const auto& f : status.files)
        if (same_path(f.path, path))
            return &f;
    return nullptr;
}

bool same_request(const DiffCacheEntry& e, const DiffLocation& request) {
    return e.staged == request.staged && same_path(e.root, request.root) &&
           same_path(e.path, request.path);
}

// The labels of the two sides, by the view and the status entry of the path.
std::pair<const char*, const char*> side_labels(bool staged, const FileStatus* entry) {
    if (staged)
        return {"HEAD", "Staged"};
    const bool unmerged = entry && entry->unmerged;
    return {unmerged ? "Ours" : "Index", unmerged ? "Working tree · unmerged" : "Working tree"};
}

// The older side of the staged view: HEAD's entry of the rename source or of the path, absent on
// an unborn branch.
Result<DiffSide> read_head_side(const Repository& repo, const std::string& path,
                                const FileStatus* entry) {
    if (!ZTRY(head_exists(repo)))
        return DiffSide{};
    const std::string source = entry && entry->rename_source ? *entry->rename_source : path;
    return read_tree_side(repo, source);
}

LoadedDiff loaded_from(const DiffLocation& request, const Path& full, const DiffSide& older,
                       const DiffSide& newer, std::pair<const char*, const char*> labels) {
    LoadedDiff loaded;
    loaded.old_label = labels.first;
    loaded.new_label = labels.second;
    loaded.old_text = older.text;
    loaded.new_text = newer.text;
    loaded.old_exists = !older.mode.empty();
    loaded.new_exists = !newer.mode.empty();
    if (older.mode == "160000" || newer.mode == "160000")
        loaded.message = "Submodule changes";
    else if (older.binary || newer.binary)
        loaded.message = "Binary files differ";
    else if (older.text == newer.text && older.mode != newer.mode)
        loaded.message = "File mode: " + older.mode + " → " + newer.mode;
    else if (older.text == newer.text)
        loaded.message = "No text changes";

    std::string ext = request.path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (valid_utf8(ext)) {
        ext = ascii_lowercase(ext);
        if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) !=
                kImageExtensions.end() &&
            sides_are_regular_files({&older, &newer})) {
            Bytes a = older.mode.empty() ? nullptr : image_bytes(older);
            Bytes b = newer.mode.empty() ? nullptr : image_bytes(newer);
            if (a || b)
                loaded.image = std::make_pair(a, b);
        }
    }
    std::error_code ec;
    loaded.is_file = std::filesystem::is_regular_file(full, ec);
    return loaded;
}

// Keeps a result in the diff cache under `fingerprint`, taken before its sides were read (at
// `read_at`), when nothing it depends on moved while they were read.
Result<void> remember_diff(const Repository& repo, const DiffLocation& request, bool is_dir,
                           const DiffFingerprint& fingerprint, const struct timespec& read_at,
                           const RepositoryStatus& status, const FileStatus* entry,
                           const std::shared_ptr<const LoadedDiff>& result) {
    if (is_dir || loaded_bytes(*result) > kCacheBudget || !settled(fingerprint, read_at))
        return {};
    auto again = ZTRY(diff_fingerprint(repo, request.path, status, entry));
    if (!again.matches(fingerprint))
        return {};
    auto lock = ZTRY(lock_with_deadline(repo, repo.shared->diff_mutex));
    auto& diffs = repo.shared->diffs;
    diffs.erase(std::remove_if(diffs.begin(), diffs.end(),
                               [&](const DiffCacheEntry& e) { return same_request(e, request); }),
                diffs.end());
    if (diffs.size() > kDiffEntries - 1) {
        diffs.clear();
    } else {
        size_t total = loaded_bytes(*result);
        for (const auto& e : diffs)
            total += loaded_bytes(*e.loaded);
        if (total > kCacheBudget)
            diffs.clear();
    }
    diffs.push_back({request.root, request.path, request.staged, fingerprint, result});
    return {};
}

// HEAD's entry of a path read before the status tells whether the path was renamed, with the
// commit HEAD named when it was read (none on an unborn branch).
struct HeadSideAhead {
    Result<std::optional<std::string>> head{std::optional<std::string>()};
    Result<DiffSide> side{DiffSide{}};
};

// A first load: nothing of the file is cached, and the status must be read. The sides' reads
// start beside the status's, as they would run once the status had shown that the path is
// neither renamed nor unmerged; each is kept only when the status then agrees, else read again
// as the status says. The stamps are compared with the moment before any of it was read, so
// nothing that moved meanwhile is cached.
Result<std::shared_ptr<const LoadedDiff>> load_first(const Repository& repo,
                                                     const DiffLocation& request,
                                                     const std::string& path, const Path& full) {
    const struct timespec read_at = coarse_now();
    const uint64_t generation = repo.shared->status_generation.load();
    std::future<Result<DiffSide>> index_ahead = std::async(
        std::launch::async, [&repo, &path] { return read_index_side(repo, path, '0', true); });
    std::future<HeadSideAhead> head_ahead;
    if (request.staged)
        head_ahead = std::async(std::launch::async, [&repo, &path] {
            HeadSideAhead ahead;
            ahead.head = head_commit(repo);
            if (ahead.head && *ahead.head)
                ahead.side = read_tree_side(repo, path);
            return ahead;
        });
    // The working tree's side asks what the configuration converts, and the status's own read
    // starts with the configuration: it is read here once, for both.
    if (!configuration_read_ahead(repo))
        read_configuration_ahead(repo);
    auto status_read =
        std::async(std::launch::async, [&repo] { return cached_repository_status(repo); });
    std::optional<Result<DiffSide>> worktree;
    if (!request.staged)
        worktree.emplace(read_worktree_side(repo, path, DiffSide{}));
    auto status_result = status_read.get();
    auto index_result = index_ahead.get();
    std::optional<HeadSideAhead> head_result;
    if (head_ahead.valid())
        head_result.emplace(head_ahead.get());
    auto status = ZTRY(std::move(status_result));
    const FileStatus* entry = status_entry(*status, request.path);
    auto fingerprint = ZTRY(diff_fingerprint(repo, request.path, *status, entry));
    // Of the moment the reads began: an operation since then leaves the result uncached.
    fingerprint.generation = generation;

    DiffSide older, newer;
    if (request.staged) {
        const bool renamed = entry && entry->rename_source && *entry->rename_source != path;
        const bool same_head = head_result->head && *head_result->head == status->head_oid;
        if (renamed || !same_head)
            older = ZTRY(read_head_side(repo, path, entry));
        else
            older = ZTRY(std::move(head_result->side));
        newer = ZTRY(std::move(index_result));
    } else {
        if (entry && entry->unmerged)
            older = ZTRY(read_index_side(repo, path, '2'));
        else
            older = ZTRY(std::move(index_result));
        newer = ZTRY(std::move(*worktree));
    }
    auto result = std::make_shared<const LoadedDiff>(
        loaded_from(request, full, older, newer, side_labels(request.staged, entry)));
    ZTRY(remember_diff(repo, request, false, fingerprint, read_at, *status, entry, result));
    return result;
}

}  // namespace

Result<std::shared_ptr<const LoadedDiff>> load_diff_sides(const Repository& repo,
                                                          const DiffLocation& request) {
    const std::string root_text = request.root.string();
    if (root_text.empty() || root_text.front() != '/' || !location_path_ok(request.path) ||
        !same_path(request.root, repo.root))
        return Error(std::string(kInvalidDiffLocation));
    const std::string path = request.path.lexically_normal().string();
    std::error_code ec;
    const Path full = repo.root / request.path;
    const bool is_dir = std::filesystem::is_directory(full, ec);
    // A file never loaded before has nothing of it cached: its index entry is read ahead, and
    // when the status must be read too, the sides are read beside it.
    bool loaded_before = false;
    {
        auto lock = ZTRY(lock_with_deadline(repo, repo.shared->diff_mutex));
        for (const auto& e : repo.shared->diffs)
            loaded_before = loaded_before || same_request(e, request);
    }
    std::shared_ptr<const RepositoryStatus> status = fresh_repository_status(repo);
    if (!loaded_before && !is_dir && !status)
        return load_first(repo, request, path, full);
    if (!status)
        status = ZTRY(cached_repository_status(repo));
    const FileStatus* entry = status_entry(*status, request.path);
    const struct timespec read_at = coarse_now();
    auto fingerprint = ZTRY(diff_fingerprint(repo, request.path, *status, entry));
    if (!is_dir) {
        auto lock = ZTRY(lock_with_deadline(repo, repo.shared->diff_mutex));
        for (const auto& e : repo.shared->diffs)
            if (same_request(e, request) && e.fingerprint.matches(fingerprint))
                return e.loaded;
    }

    DiffSide older, newer;
    const bool unmerged = entry && entry->unmerged;
    // The two sides are read side by side, each by its own git runs; only a folder's newer side
    // (a submodule's) needs to know the older one first.
    std::function<Result<DiffSide>()> read_older;
    std::function<Result<DiffSide>(const DiffSide&)> read_newer;
    if (request.staged) {
        read_older = [&]() { return read_head_side(repo, path, entry); };
        read_newer = [&](const DiffSide&) {
            return read_index_side(repo, path, '0', !loaded_before);
        };
    } else {
        read_older = [&, stage = unmerged ? '2' : '0'] {
            return read_index_side(repo, path, stage, !loaded_before && !is_dir);
        };
        read_newer = [&](const DiffSide& older_side) {
            return read_worktree_side(repo, path, older_side);
        };
    }
    if (is_dir && !request.staged) {
        older = ZTRY(read_older());
        newer = ZTRY(read_newer(older));
    } else {
        auto reading_older = std::async(std::launch::async, read_older);
        // Not a folder: the newer side does not look at the older one.
        auto newer_read = read_newer(DiffSide{});
        auto older_read = reading_older.get();
        older = ZTRY(std::move(older_read));
        newer = ZTRY(std::move(newer_read));
    }
    auto result = std::make_shared<const LoadedDiff>(
        loaded_from(request, full, older, newer, side_labels(request.staged, entry)));
    ZTRY(remember_diff(repo, request, is_dir, fingerprint, read_at, *status, entry, result));
    return result;
}

}  // namespace zephrin::git

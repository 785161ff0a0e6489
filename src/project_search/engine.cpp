#include "project_search/engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <optional>

#include "base/handoff_queue.h"
#include "base/utf8.h"
#include "components/highlighter/syntax_highlighter.h"
#include "document/file_kind.h"
#include "file_search/walk.h"
#include "file_search/workers.h"
#include "ignore_rules/scope.h"

namespace zephrin::project_search {

namespace fs = std::filesystem;

namespace {

std::string lossy(std::string_view bytes) {
    if (utf8::is_valid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size())
        utf8::append(out, utf8::decode(bytes, i));
    return out;
}

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `at` moved back to the start of the character it falls in.
std::size_t char_start(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && continuation(text[at]))
        --at;
    return at;
}

// The bytes of white space `text` starts with; `blank` says whether that is all of it.
std::size_t leading_space(std::string_view text, bool& blank) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!utf8::is_space(utf8::decode(text, next)))
            break;
        i = next;
    }
    blank = i == text.size();
    return i;
}

// One line as it is shown, from its source text and ranges: from `indent` on (or, when its first
// match lies more than 80 bytes in, from 24 bytes before the match, after "…"), at most 320
// source bytes, each tab four spaces wide, with the ranges moved along.
void shape_line(MatchLine& line, std::size_t indent) {
    constexpr std::size_t kCutAfter = 80;
    constexpr std::size_t kBefore = 24;
    constexpr std::size_t kShown = 320;
    constexpr std::string_view kEllipsis = "\u2026";
    const std::string_view source = line.text;
    std::size_t start = char_start(source, std::min(indent, source.size()));
    std::string shown;
    if (!line.ranges.empty() && line.ranges.front().first > start + kCutAfter) {
        start = char_start(source, line.ranges.front().first - kBefore);
        shown = kEllipsis;
    }
    const std::size_t end =
        std::max(start, char_start(source, std::min(source.size(), start + kShown)));
    // Where each source byte of the window lands in the shown text, and where its end does.
    std::vector<std::size_t> landing(end - start + 1);
    for (std::size_t i = start; i < end; ++i) {
        landing[i - start] = shown.size();
        if (source[i] == '\t')
            shown += "    ";
        else
            shown += source[i];
    }
    landing[end - start] = shown.size();
    line.display_ranges.clear();
    for (auto [from, to] : line.ranges)
        if (from >= start && from < end)
            line.display_ranges.emplace_back(landing[from - start],
                                             landing[std::min(to, end) - start]);
    line.text = std::move(shown);
}

// The file's lines as they are shown: each run of consecutive lines loses the indent its
// non-blank lines share.
void shape_for_display(std::vector<MatchLine>& lines) {
    std::size_t first = 0;
    while (first < lines.size()) {
        std::size_t last = first + 1;
        while (last < lines.size() && lines[last].line == lines[last - 1].line + 1)
            ++last;
        std::optional<std::size_t> indent;
        for (std::size_t i = first; i < last; ++i) {
            bool blank = false;
            const std::size_t lead = leading_space(lines[i].text, blank);
            if (!blank)
                indent = std::min(indent.value_or(lead), lead);
        }
        for (std::size_t i = first; i < last; ++i)
            shape_line(lines[i], indent.value_or(0));
        first = last;
    }
}

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// One file's lines as the searcher reports them, charged to the budget as they are stored.
struct Sink {
    const Matcher& matcher;
    SearchBudget& budget;
    const gui::CancelToken& walk;
    FileMatches& out;

    // False to stop this file.
    bool record(std::uint64_t number, std::string_view bytes, bool is_match) {
        if (walk.cancelled())
            return false;
        MatchLine line;
        line.text = lossy(strip_line_end(bytes));
        line.line = number;
        if (is_match) {
            std::size_t from = 0;
            while (from <= line.text.size()) {
                auto found = matcher.find(line.text, from);
                if (!found)
                    break;
                if (walk.cancelled())
                    break;
                if (found->second == found->first) {
                    from = found->second + 1;
                    continue;
                }
                if (line.ranges.size() >= kMaxRangesPerLine) {
                    budget.limited.store(true);
                    break;
                }
                line.ranges.push_back(*found);
                from = found->second;
            }
            if (line.ranges.empty())
                is_match = false;  // the bytes matched only across an invalid sequence
        }
        {
            std::lock_guard lock(budget.mutex);
            if (walk.cancelled())
                return false;
            if (budget.text_bytes + line.text.size() > kMaxTextBytes ||
                budget.range_count + line.ranges.size() > kMaxRanges) {
                budget.limited.store(true);
                walk.cancel();
                return false;
            }
            budget.text_bytes += line.text.size();
            budget.range_count += line.ranges.size();
        }
        if (!line.ranges.empty())
            ++matching;
        out.lines.push_back(std::move(line));
        return true;
    }

    // A file shows at most 1000 matching lines; the searcher stops after the context line that
    // follows the last of them.
    bool full() const { return matching >= kMaxFileMatchLines; }

    std::size_t matching = 0;
};

// The bytes read from one file and not yet searched, kept by each worker thread from file to
// file: a file costs no allocation and no clearing of memory it is about to read into.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Room for `more` bytes after the held ones.
    char* room(std::size_t more) {
        if (size + more > capacity) {
            const std::size_t grown = std::max(size + more, 2 * capacity);
            auto bigger = std::make_unique_for_overwrite<char[]>(grown);
            // Before the first file nothing is held and `data` is null, which memcpy may not be
            // given even for no bytes.
            if (size > 0)
                std::memcpy(bigger.get(), data.get(), size);
            data = std::move(bigger);
            capacity = grown;
        }
        return data.get() + size;
    }
    void drop_front(std::size_t n) {
        std::memmove(data.get(), data.get() + n, size - n);
        size -= n;
    }

    // Empties the buffer once a file is done; the room a file of long lines took goes again.
    struct Release {
        ReadBuffer& buffer;
        ~Release() {
            buffer.size = 0;
            if (buffer.capacity > kKeptBytes) {
                buffer.data.reset();
                buffer.capacity = 0;
            }
        }
    };
    static constexpr std::size_t kKeptBytes = 1024 * 1024;
};

ReadBuffer& thread_read_buffer() {
    thread_local ReadBuffer buffer;
    return buffer;
}

// Reads a file in blocks and reports each matching line with one line of context around it.
class LineSearcher {
public:
    LineSearcher(const Matcher& m, Sink& sink) : matcher_(m), sink_(sink) {}

    // False when the file must be skipped (a line too long).
    bool run(int fd) {
        ReadBuffer& buffer = thread_read_buffer();
        const ReadBuffer::Release release{buffer};
        std::size_t start = 0;  // where the unprocessed text begins
        bool eof = false;
        bool binary = false;
        while (!eof && !binary && !stopped_) {
            if (start > 0) {
                buffer.drop_front(start);
                start = 0;
            }
            const std::size_t old = buffer.size;
            char* const room = buffer.room(kBlock);
            ssize_t n = 0;
            do {
                n = ::read(fd, room, kBlock);
            } while (n < 0 && errno == EINTR);
            if (n < 0)
                return false;
            buffer.size = old + static_cast<std::size_t>(n);
            if (n == 0)
                eof = true;
            if (const void* nul = std::memchr(buffer.data.get() + old, '\0', buffer.size - old)) {
                // Binary: searched only up to the NUL.
                buffer.size =
                    static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data.get());
                binary = true;
            }
            const std::string_view text(buffer.data.get(), buffer.size);
            std::size_t end = text.size();
            if (!eof && !binary) {
                const void* last = ::memrchr(text.data(), '\n', text.size());
                if (last == nullptr) {
                    if (text.size() > kMaxLineBytes)
                        return false;
                    continue;
                }
                end = static_cast<std::size_t>(static_cast<const char*>(last) - text.data()) + 1;
            }
            // Reads are far smaller than the limit, so only the line carried over from earlier
            // reads can be over it.
            const void* first = std::memchr(text.data(), '\n', end);
            const std::size_t first_end =
                first ? static_cast<std::size_t>(static_cast<const char*>(first) - text.data())
                      : end;
            if (first_end > kMaxLineBytes)
                return false;
            if (!scan(text.substr(0, end)))
                return false;
            start = end;
            if (text.size() - start > kMaxLineBytes)
                return false;
        }
        return true;
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    struct Held {
        std::string text;
        std::uint64_t number = 0;
        bool valid = false;
    };

    void report(std::uint64_t number, std::string_view text, bool is_match) {
        if (stopped_)
            return;
        if (!sink_.record(number, text, is_match))
            stopped_ = true;
        reported_ = number;
        any_reported_ = true;
    }

    // Whole lines only (the last ends in "\n" unless the file ends there).
    bool scan(std::string_view block) {
        std::size_t pos = 0;  // start of the next line not yet counted
        while (pos < block.size() && !stopped_) {
            if (sink_.full()) {
                if (after_pending_) {
                    const void* nl = std::memchr(block.data() + pos, '\n', block.size() - pos);
                    const std::size_t end =
                        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) +
                                 1
                           : block.size();
                    report(number_, block.substr(pos, end - pos), false);
                    after_pending_ = false;
                }
                stopped_ = true;
                break;
            }
            auto found = matcher_.find(block, pos);
            std::size_t match_line_start = block.size();
            if (found) {
                // Queries hold no line feed, so a match lies within one line.
                const void* nl = found->first > pos
                                     ? ::memrchr(block.data() + pos, '\n', found->first - pos)
                                     : nullptr;
                match_line_start =
                    nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) + 1
                       : pos;
            }
            advance_to(block, pos, match_line_start);
            if (!found)
                break;
            // pos is now the start of the matching line, number_ its number.
            const void* nl = std::memchr(block.data() + pos, '\n', block.size() - pos);
            const std::size_t line_end =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) + 1
                   : block.size();
            if (line_end - pos > kMaxLineBytes)
                return false;
            if (held_.valid && (!any_reported_ || reported_ + 1 < number_) &&
                held_.number + 1 == number_)
                report(held_.number, held_.text, false);
            report(number_, block.substr(pos, line_end - pos), true);
            after_pending_ = true;
            held_.valid = false;
            pos = line_end;
            ++number_;
        }
        if (!stopped_)
            advance_to(block, pos, block.size());
        return true;
    }

    // Moves over whole lines from `pos` to `to` (a line start or the block end): the first is
    // reported as after-context when one is owed, the last is kept as possible before-context,
    // the rest are only counted.
    void advance_to(std::string_view block, std::size_t& pos, std::size_t to) {
        if (pos >= to || stopped_)
            return;
        if (after_pending_) {
            const void* nl = std::memchr(block.data() + pos, '\n', to - pos);
            const std::size_t end =
                nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - block.data()) + 1 : to;
            report(number_, block.substr(pos, end - pos), false);
            after_pending_ = false;
            pos = end;
            ++number_;
            if (pos >= to)
                return;
        }
        // The last line of the stretch starts after the last line feed before its own end.
        const std::size_t tail_end = block[to - 1] == '\n' ? to - 1 : to;
        const void* prev =
            tail_end > pos ? ::memrchr(block.data() + pos, '\n', tail_end - pos) : nullptr;
        const std::size_t last =
            prev ? static_cast<std::size_t>(static_cast<const char*>(prev) - block.data()) + 1
                 : pos;
        number_ += count_lines(block.substr(pos, last - pos));
        held_.text.assign(block.substr(last, to - last));
        held_.number = number_;
        held_.valid = true;
        ++number_;
        pos = to;
    }

    static std::size_t count_lines(std::string_view text) {
        std::size_t n = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (nl == nullptr)
                break;
            ++n;
            p = static_cast<const char*>(nl) + 1;
        }
        return n;
    }

    const Matcher& matcher_;
    Sink& sink_;
    std::uint64_t number_ = 0;
    std::uint64_t reported_ = 0;
    bool any_reported_ = false;
    bool after_pending_ = false;
    bool stopped_ = false;
    Held held_;
};

std::mutex job_probe_mutex;
std::function<void(std::size_t)> job_probe;

// Walkers put each searched file here; the collector takes them. Walkers wait when it is full.
using ResultQueue = HandoffQueue<FileMatches>;

// The folder jobs of one search on the worker pool: at most 16 exist at once, queued or running;
// past that a worker walks the folder it meets, with everything below it, itself. `wait` returns
// once every job has ended.
class WalkScope : public std::enable_shared_from_this<WalkScope> {
public:
    WalkScope(const Matcher& m, SearchBudget& b, gui::CancelToken walk, ResultQueue& q,
              bool dotfiles, std::shared_ptr<const components::theme::SyntaxTheme> syntax)
        : matcher_(m),
          budget_(b),
          walk_(std::move(walk)),
          queue_(q),
          dotfiles_(dotfiles),
          syntax_(std::move(syntax)) {}

    // The searched folder's own level runs on the calling thread; its folders go to the pool.
    void run(const fs::path& root) {
        auto scope = ignore_rules::Scope::open(root);
        search_folder(root, scope, Descend::ThroughJobs);
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return outstanding_ == 0; });
    }

private:
    enum class Descend { ThroughJobs, Here };

    // Queues a job for `folder` unless 16 are queued or running already.
    bool try_queue(fs::path& folder, std::shared_ptr<const ignore_rules::Scope>& scope) {
        std::size_t jobs = folder_jobs_.load();
        do {
            if (jobs >= kFolderJobs)
                return false;
        } while (!folder_jobs_.compare_exchange_weak(jobs, jobs + 1));
        {
            std::lock_guard lock(job_probe_mutex);
            if (job_probe)
                job_probe(jobs + 1);
        }
        {
            std::lock_guard lock(mutex_);
            ++outstanding_;
        }
        auto self = shared_from_this();
        file_search::start_file_search_workers().post(
            [self, folder = std::move(folder), scope = std::move(scope)] {
                self->search_folder(folder, scope, Descend::ThroughJobs);
                self->folder_jobs_.fetch_sub(1);
                std::lock_guard lock(self->mutex_);
                if (--self->outstanding_ == 0)
                    self->idle_.notify_all();
            });
        return true;
    }

    void search_folder(const fs::path& folder,
                       const std::shared_ptr<const ignore_rules::Scope>& scope, Descend descend) {
        if (walk_.cancelled())
            return;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr)
            return;  // an unreadable folder yields nothing; the search goes on
        // Folders no job took, walked here once this folder is closed.
        std::vector<std::pair<fs::path, std::shared_ptr<const ignore_rules::Scope>>> here;
        while (const dirent* item = ::readdir(dir)) {
            if (walk_.cancelled())
                break;
            const std::string_view name = item->d_name;
            if (name == "." || name == ".." || !file_search::skip_git_entry(name))
                continue;
            if (!dotfiles_ && name.front() == '.')
                continue;
            fs::path path = folder / item->d_name;
            unsigned char type = item->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            const bool is_dir = type == DT_DIR;
            if (!is_dir && type != DT_REG)
                continue;  // links are not followed, pipes and devices not read
            if (scope && scope->ignores(name, is_dir ? ignore_rules::EntryKind::Folder
                                                     : ignore_rules::EntryKind::File))
                continue;
            if (is_dir) {
                auto child = scope ? scope->enter(name) : nullptr;
                if (descend == Descend::Here || !try_queue(path, child))
                    here.emplace_back(std::move(path), std::move(child));
                continue;
            }
            FileMatches found;
            found.path = std::move(path);
            if (search_file(found.path, matcher_, budget_, walk_, found)) {
                if (syntax_)
                    highlight_lines(found, *syntax_, walk_);
                if (!queue_.push(std::move(found)))
                    walk_.cancel();
            }
        }
        ::closedir(dir);
        for (auto& [path, child] : here) {
            if (walk_.cancelled())
                return;
            // A job may have ended meanwhile.
            if (descend == Descend::ThroughJobs && try_queue(path, child))
                continue;
            search_folder(path, child, Descend::Here);
        }
    }

    const Matcher& matcher_;
    SearchBudget& budget_;
    gui::CancelToken walk_;
    ResultQueue& queue_;
    bool dotfiles_;
    std::shared_ptr<const components::theme::SyntaxTheme> syntax_;
    std::atomic<std::size_t> folder_jobs_{0};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t outstanding_ = 0;
};

}  // namespace

std::size_t FileMatches::match_lines() const {
    std::size_t n = 0;
    for (const MatchLine& l : lines)
        n += l.is_match() ? 1 : 0;
    return n;
}

bool search_file(const fs::path& path, const Matcher& matcher, SearchBudget& budget,
                 const gui::CancelToken& walk, FileMatches& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    Sink sink{matcher, budget, walk, out};
    LineSearcher searcher(matcher, sink);
    const bool whole = searcher.run(fd);
    ::close(fd);
    if (!whole) {
        out.lines.clear();
        return false;
    }
    if (out.match_lines() == 0)
        return false;
    shape_for_display(out.lines);
    return true;
}

void highlight_lines(FileMatches& file, const components::theme::SyntaxTheme& theme,
                     const gui::CancelToken& walk) {
    const std::string_view name = document::language_for_path(file.path);
    if (name == "text" || file.lines.empty())
        return;
    // Unknown languages are plain text: nothing to colour.
    const auto language = components::LanguageRegistry::lookup(name);
    if (!language)
        return;
    const std::atomic<bool> never{false};
    std::size_t first = 0;
    while (first < file.lines.size()) {
        if (walk.cancelled())
            return;
        std::size_t last = first + 1;
        while (last < file.lines.size() && file.lines[last].line == file.lines[last - 1].line + 1)
            ++last;
        // The run's shown texts, one per line, parsed as one text.
        std::string joined;
        std::vector<std::size_t> starts;
        for (std::size_t i = first; i < last; ++i) {
            if (i > first)
                joined += '\n';
            starts.push_back(joined.size());
            joined += file.lines[i].text;
        }
        components::SyntaxHighlighter highlighter(language);
        highlighter.parse(components::Rope(joined), components::SyntaxTree(), never);
        for (std::size_t i = first; i < last; ++i) {
            if (walk.cancelled())
                return;
            MatchLine& line = file.lines[i];
            const std::size_t from = starts[i - first];
            const std::size_t to = from + line.text.size();
            for (const auto& span : highlighter.highlight_range(from, to, theme)) {
                const std::size_t start = std::max(span.range.start, from);
                const std::size_t end = std::min(span.range.end, to);
                if (start < end && span.style.color)
                    line.spans.push_back({start - from, end - from, *span.style.color});
            }
        }
        first = last;
    }
}

void trim_at_limit(FileMatches& file, std::size_t remaining) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < file.lines.size(); ++i) {
        if (!file.lines[i].is_match())
            continue;
        if (++seen < remaining)
            continue;
        std::size_t keep = i + 1;
        if (keep < file.lines.size() && !file.lines[keep].is_match() &&
            file.lines[keep].line == file.lines[i].line + 1)
            ++keep;
        file.lines.resize(keep);
        return;
    }
}

void set_folder_job_probe_for_testing(std::function<void(std::size_t)> probe) {
    std::lock_guard lock(job_probe_mutex);
    job_probe = std::move(probe);
}

bool path_before(const fs::path& a, const fs::path& b) {
    return a.compare(b) < 0;
}

bool collect_matches(const fs::path& root, const Matcher& matcher, bool show_dotfiles,
                     const gui::CancelToken& run,
                     const std::function<void(std::vector<FileMatches>)>& send,
                     std::shared_ptr<const components::theme::SyntaxTheme> syntax,
                     SearchClock clock) {
    if (run.cancelled())
        return false;
    if (!clock)
        clock = [] {
            return std::chrono::time_point_cast<gui::Duration>(std::chrono::steady_clock::now());
        };
    // The pane re-sorts its whole list for every batch, so files found close together travel
    // together: a batch goes once more than this has passed since the last one (60 ms).
    constexpr gui::Duration kBatchAfter = std::chrono::nanoseconds(59'999'999);
    ResultQueue queue(kResultQueue);
    SearchBudget budget;
    std::vector<FileMatches> pending;
    std::size_t total = 0;
    gui::TimePoint last_flush = clock();
    gui::CancelToken walk = run.child();
    auto scope =
        std::make_shared<WalkScope>(matcher, budget, walk, queue, show_dotfiles, std::move(syntax));
    // The walk's own thread searches the root's level, waits for the folder jobs and then ends
    // the queue.
    std::thread walker([scope, &queue, root] {
        scope->run(root);
        queue.finish();
    });
    while (auto entry = queue.pop()) {
        if (run.cancelled())
            break;
        trim_at_limit(*entry, kMaxMatchLines - total);
        if (!entry->lines.empty()) {
            total += entry->match_lines();
            pending.push_back(std::move(*entry));
        }
        if (const gui::TimePoint now = clock(); now - last_flush > kBatchAfter) {
            send(std::move(pending));
            pending.clear();
            last_flush = now;
        }
        if (total >= kMaxMatchLines)
            break;
    }
    walk.cancel();
    queue.close();
    walker.join();
    if (!pending.empty() && !run.cancelled())
        send(std::move(pending));
    return total >= kMaxMatchLines || budget.limited.load();
}

}  // namespace zephrin::project_search

/*
 * Sorts a link from agent text into web, file or copy-only and carries out what its menu offers.
 * classify_chat_link settles the kind once, and link_menu_entries and open_web_link go by that
 * kind, not by the text again. The file helpers work on plain paths: strip_line_suffix cuts a
 * position off the name, and copy_image_file chains read_regular_file, sniff_image and
 * clipboard_image_format. Effects reach the desktop through the platform global, which may be
 * absent, in which case they do nothing.
 */
#include "chat/transcript/transcript_links.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "agent/child_process.h"
#include "common/show_in_files.h"
#include "components/text/links.h"
#include "gui/app/app.h"
#include "gui/platform/clipboard.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"

extern char** environ;

namespace zephrin::chat {
namespace {

namespace text = components::text;

// An optional "+" and one or more ASCII digits worth at most 4294967295.
bool is_line_number(std::string_view s) {
    // One sign is dropped at most: "+42" passes, while "++42" fails at its second sign in the
    // digit loop.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // Checked after the sign is gone, so both "name:" and "name:+" keep their colon.
    if (s.empty())
        return false;
    uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value never grows past ten times the limit plus
        // nine and a long run of digits cannot wrap round to a small number.
        if (value > 4294967295u)
            return false;
    }
    return true;
}

// Where a ":<number>" ends `name`, when it does.
std::optional<size_t> number_suffix_start(std::string_view name) {
    // The last colon decides: in "notes:x:7" only "7" is tested, and the result is the offset of
    // the colon before it.
    size_t colon = name.rfind(':');
    if (colon == std::string_view::npos || !is_line_number(name.substr(colon + 1)))
        return std::nullopt;
    return colon;
}

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the length of the sequence: 0xC3 shifted right by five is
        // 6, so two bytes. A stray continuation byte or 0xFF matches no pattern and gives 0.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test has to come before the loop below, which reads up to n - 1 bytes ahead.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Null both when no platform global is installed and when the installed one holds no platform, so
// callers have one test to make.
gui::Platform* platform_of(gui::App& app) {
    const auto* global = app.try_global<gui::PlatformGlobal>();
    return global ? global->platform : nullptr;
}

}  // namespace

ChatLink classify_chat_link(std::string_view link) {
    // Starting from CopyOnly makes copying the fallback: a kind is raised below only once its
    // condition holds.
    ChatLink out{ChatLink::Kind::CopyOnly, std::string(link), {}};
    switch (text::link_action(link)) {
        case text::LinkAction::OpenWithSystem:
            out.kind = ChatLink::Kind::Web;
            break;
        case text::LinkAction::OpenInApp:
            // A file URL without a usable local path, such as one naming another host, stays
            // CopyOnly with an empty path.
            if (auto path = text::file_url_path(link)) {
                out.kind = ChatLink::Kind::File;
                out.path = std::move(*path);
            }
            break;
        case text::LinkAction::CopyOnly:
            break;
    }
    return out;
}

std::optional<std::string> local_file_path(std::string_view url) {
    return text::file_url_path(url);
}

std::string strip_line_suffix(std::string path) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    std::string_view name = std::string_view(path).substr(name_start);
    // Only the last component has to be UTF-8; odd bytes in a parent folder do not stop the cut.
    if (!valid_utf8(name))
        return path;
    std::optional<size_t> cut = number_suffix_start(name);
    if (!cut)
        return path;
    // A second look, at what stands before the first cut, handles line and column: "a.txt:42:7" is
    // cut to "a.txt:42" and then to "a.txt". There is no third look, so "a.txt:1:2:3" keeps ":1".
    if (std::optional<size_t> earlier = number_suffix_start(name.substr(0, *cut)))
        cut = earlier;
    // The cut is an offset within the name, so the name's own start is added back.
    path.resize(name_start + *cut);
    return path;
}

std::vector<LinkMenuEntry> link_menu_entries(const ChatLink& link) {
    using A = LinkMenuEntry::Action;
    switch (link.kind) {
        case ChatLink::Kind::File:
            return {{"Open", "icons/file-fill.svg", A::Open},
                    {"Open in Finder", "icons/folder-fill.svg", A::Reveal},
                    {"Copy File Path", "icons/copy-2-fill.svg", A::CopyPath},
                    {"Copy Image", "icons/copy-2-fill.svg", A::CopyImage}};
        case ChatLink::Kind::Web:
            return {{"Open in Browser", "icons/world-2-fill.svg", A::OpenInBrowser},
                    {"Copy Link", "icons/copy-2-fill.svg", A::CopyLink}};
        case ChatLink::Kind::CopyOnly:
            return {{"Copy Link", "icons/copy-2-fill.svg", A::CopyLink}};
    }
    return {};
}

gui::ImageFormat clipboard_image_format(ClipboardImageKind kind) {
    switch (kind) {
        case ClipboardImageKind::Png:
            return gui::ImageFormat::Png;
        case ClipboardImageKind::Jpeg:
            return gui::ImageFormat::Jpeg;
        case ClipboardImageKind::Gif:
            return gui::ImageFormat::Gif;
        case ClipboardImageKind::Webp:
            return gui::ImageFormat::Webp;
        case ClipboardImageKind::Tiff:
            return gui::ImageFormat::Tiff;
        case ClipboardImageKind::Bmp:
            return gui::ImageFormat::Bmp;
    }
    return gui::ImageFormat::Png;
}

std::optional<ClipboardImageKind> sniff_image(std::string_view b) {
    // substr shortens itself on short input, so a prefix longer than the data, or empty data,
    // simply compares unequal.
    auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n"))
        return ClipboardImageKind::Png;
    if (starts("\xff\xd8\xff"))
        return ClipboardImageKind::Jpeg;
    if (starts("GIF87a") || starts("GIF89a"))
        return ClipboardImageKind::Gif;
    // The size test comes first because substr(8, 4) throws when the data is shorter than eight
    // bytes. RIFF also wraps other formats, hence the second tag.
    if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP")
        return ClipboardImageKind::Webp;
    // The lengths are spelled out because both signatures contain a NUL; taken as C strings they
    // would stop there, and "MM" alone would match.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return ClipboardImageKind::Tiff;
    if (starts("BM"))
        return ClipboardImageKind::Bmp;
    return std::nullopt;
}

std::optional<std::string> read_regular_file(const std::string& path, size_t limit) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    // The descriptor is examined, not the path, so the file tested is the file read even if the
    // name is replaced meanwhile. The size is compared before any memory is set aside for it.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
        std::string data;
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        bool failed = false;
        while (got < data.size()) {
            ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // A signal that interrupts the read is no failure; the same stretch is asked for
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that the file became shorter since fstat: what was read so far is still
            // returned, trimmed below. Only a negative result discards it.
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (!failed) {
            data.resize(got);
            out = std::move(data);
        }
    }
    ::close(fd);
    return out;
}

bool open_web_link(const ChatLink& link, gui::App& app) {
    if (link.kind != ChatLink::Kind::Web)
        return false;
    gui::Platform* platform = platform_of(app);
    if (!platform)
        return false;
    Result<void> opened = platform->open_url(link.text);
    // The failure is logged here, so the caller gets just a yes or no.
    if (!opened.ok()) {
        std::fprintf(stderr, "Opening link: %s\n", opened.error().to_string().c_str());
        return false;
    }
    return true;
}

void reveal_in_file_manager(const std::string& path, gui::App&) {
    common::show_in_files(path);
}

void copy_file_path(std::string_view path, gui::App& app) {
    if (const auto* platform = app.try_global<gui::PlatformGlobal>();
        platform && platform->platform)
        platform->platform->write_to_clipboard(gui::ClipboardItem::text(agent::utf8_lossy(path)));
}

void copy_image_file(std::string path, gui::App& app) {
    app.spawn([path = std::move(path)](gui::App& app) -> gui::Task<void> {
           // The path is copied into the background job, which does nothing but read; sniffing and
           // the clipboard write come after the await.
           auto read = [path] { return read_regular_file(path, kCopyImageLimit); };
           gui::Task<std::optional<std::string>> reading = app.background_spawn(std::move(read));
           std::optional<std::string> bytes = co_await reading;
           if (!bytes)
               co_return;
           std::optional<ClipboardImageKind> kind = sniff_image(*bytes);
           if (!kind)
               co_return;
           // Looked up after the wait, not before it, so no platform pointer is held while the
           // file is being read.
           gui::Platform* platform = platform_of(app);
           if (!platform)
               co_return;
           gui::ClipboardItem item;
           // The format comes from the bytes, not the extension: a PNG named "a.jpg" is offered as
           // PNG.
           item.entries.push_back(
               gui::ClipboardImage{clipboard_image_format(*kind), std::move(*bytes)});
           platform->write_to_clipboard(item);
       })
        .detach();
}

}  // namespace zephrin::chat

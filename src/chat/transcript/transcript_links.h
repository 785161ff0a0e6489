#pragma once

// Links in agent text: what a click does and what the link's menu offers. Agent output is not
// trusted, so only web and mail addresses reach the desktop's opener; a file link opens inside the
// application; any other scheme, and link text that is no URL at all, can only be copied. Nothing
// here starts a program for a custom scheme or for plain words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/clipboard.h"

namespace gui {
class App;
}

namespace zephrin::chat {

struct ChatLink {
    enum class Kind {
        // http, https and mailto: handed unchanged to the desktop's opener.
        Web,
        // file: a local path the application opens itself.
        File,
        // Anything else: offered for copying only.
        CopyOnly,
    };
    Kind kind = Kind::CopyOnly;
    // The link text exactly as reported.
    std::string text;
    // File: the local path, line suffix kept.
    std::string path;
};

ChatLink classify_chat_link(std::string_view link);

// The local path a file URL names: none for other schemes, for hosts other than the empty one and
// "localhost", and for paths that decode to a NUL byte.
std::optional<std::string> local_file_path(std::string_view url);

// The path without a trailing ":<line>" or ":<line>:<column>" on its last component, where a
// number is an optional "+" and ASCII digits worth at most 4294967295.
std::string strip_line_suffix(std::string path);

struct LinkMenuEntry {
    enum class Action { Open, Reveal, CopyPath, CopyImage, OpenInBrowser, CopyLink };
    std::string label;
    std::string icon;
    Action action = Action::CopyLink;
};

// The menu of a link: Open, Open in Finder, Copy File Path and Copy Image for a file; Open in
// Browser and Copy Link for a web address; Copy Link alone for anything else.
std::vector<LinkMenuEntry> link_menu_entries(const ChatLink& link);

// The image formats the clipboard takes, recognised by their leading bytes.
enum class ClipboardImageKind { Png, Jpeg, Gif, Webp, Tiff, Bmp };
std::optional<ClipboardImageKind> sniff_image(std::string_view leading_bytes);
gui::ImageFormat clipboard_image_format(ClipboardImageKind kind);

// The largest image "Copy Image" reads.
inline constexpr size_t kCopyImageLimit = size_t{32} << 20;

// Reads a regular file of at most `limit` bytes without ever blocking on it: it is opened
// non-blocking and checked to be a regular file before a byte is read, so a FIFO or a device
// named by the agent cannot stall the reading thread. None on any failure.
std::optional<std::string> read_regular_file(const std::string& path, size_t limit);

// ---- effects (through the application's platform) ----

// Hands a web address to the platform's opener. False when the link is not a web address or the
// opener failed.
bool open_web_link(const ChatLink& link, gui::App& app);

// Shows the path in the desktop's file manager, else opens its folder, else says that nothing can
// (common/show_in_files.h).
void reveal_in_file_manager(const std::string& path, gui::App& app);

// Puts a file's path on the clipboard as one text entry; bytes that are not UTF-8 become U+FFFD.
void copy_file_path(std::string_view path, gui::App& app);

// Reads the file on a background thread and, when it is an image the clipboard takes, puts it on
// the clipboard. Unreadable and non-image files do nothing.
void copy_image_file(std::string path, gui::App& app);

}  // namespace zephrin::chat

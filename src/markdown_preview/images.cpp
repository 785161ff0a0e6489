/*
 * Turns an image reference in a markdown document into a decoded picture or a message saying why
 * there is none. A reference is first classified as a path, a web address or an embedded name;
 * loading then reads a file or downloads over HTTP, blocking its thread until it is done.
 * `ImageStore` runs that blocking work on a background thread and is asked for each image again
 * while drawing. Its entries are stamped with the frame they were last asked for in, so
 * `begin_frame` must run once per frame for old entries to be dropped and load slots freed.
 */
#include "markdown_preview/images.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "base/lowercase.h"
#include "components/text/links.h"
#include "document/file_read.h"
#include "gui/platform/image_decoder.h"
#include "image_preview/image_load.h"
#include "markdown_preview/urls.h"

namespace zephrin::markdown_preview {

namespace {

// One byte over 32 MiB on purpose: a body cut off here is still longer than the limit, so the size
// check after the download refuses it instead of decoding a truncated picture.
constexpr size_t kBodyLimit = 32u * 1024 * 1024 + 1;

// The decoder's limits (32 MiB, 16384 pixels a side, 16 megapixels) in the words of the
// application's other image views.
Result<std::shared_ptr<const gui::ImageData>> decode(std::string_view bytes) {
    // The reason for a failure travels as an error payload; only the three reasons below get new
    // words, and any other error goes back unchanged.
    auto image = gui::decode_image(bytes);
    if (image)
        return image;
    const auto* why = image.error().find_payload<gui::ImageDecodeFailure>();
    if (why && *why == gui::ImageDecodeFailure::TooManyBytes)
        return Error("Image exceeds the 32 MB limit");
    if (why && *why == gui::ImageDecodeFailure::Unsupported)
        return Error("Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG");
    if (why && *why == gui::ImageDecodeFailure::TooLarge)
        return Error("Image is too large (16 megapixels, 16384 pixels per side)");
    return image;
}

Result<std::shared_ptr<const gui::ImageData>> load_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Resolves symbolic links and `..`, and fails with the system's message when the path does not
    // exist.
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return Error(ec.message());
    auto bytes = document::read_image_bytes(canonical);
    if (!bytes)
        return Error(bytes.error().message());
    return decode(*bytes);
}

// What the curl callbacks share during one transfer. It lives on the stack of `download`, which
// blocks until the transfer is over, so the raw pointers given to curl stay valid.
struct Download {
    std::string body;
    bool too_big{false};
    long status{0};
    std::shared_ptr<std::atomic<bool>> cancel;
};

// Curl takes a return value other than the chunk's size as a write error and ends the transfer.
// With 32 MiB already held, a 16 KiB chunk adds the one byte that still fits, sets `too_big` and
// returns 0; `download` reads the flag to tell this stop from a real failure.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    size_t n = size * count;
    if (d->body.size() + n > kBodyLimit) {
        d->body.append(data, kBodyLimit - d->body.size());
        d->too_big = true;
        return 0;
    }
    d->body.append(data, n);
    return n;
}

// Each response's status line, the last one (after redirects) counting.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // For "HTTP/1.1 404 Nope" the space is at 8 and the digits after it give 404; the server's
        // own phrase is not kept.
        size_t sp = line.find(' ');
        if (sp != std::string_view::npos) {
            long code = 0;
            for (size_t i = sp + 1;
                 i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                code = code * 10 + (line[i] - '0');
            d->status = code;
        }
    }
    return size * count;
}

// A nonzero result makes curl abort the transfer. Curl also calls this while no data arrives,
// which is how a silent server's load can be cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* d = static_cast<Download*>(user);
    return d->cancel && d->cancel->load() ? 1 : 0;
}

Result<std::shared_ptr<const gui::ImageData>> download(const std::string& url,
                                                       std::shared_ptr<std::atomic<bool>> cancel) {
    CURL* curl = curl_easy_init();
    if (!curl)
        return Error("HTTP client unavailable");
    Download d;
    d.cancel = std::move(cancel);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // A document's image may name any address, and its redirects too: nothing but the web.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A server that never answers would hold one of the two load slots for ever.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Loads run on background threads, where curl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &d);
    // Progress reports are off by default; without this line `on_progress` would not be called and
    // `cancel` would have no effect.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    CURLcode rc = curl_easy_perform(curl);
    std::string message = rc == CURLE_OK ? std::string() : curl_easy_strerror(rc);
    curl_easy_cleanup(curl);
    // The status is looked at before curl's own result, so an HTTP error wins over a transfer
    // error. A redirect to a refused protocol, for example, leaves the 302 as the last status and
    // reads "302 Found". Status 0 means no status line arrived, and curl's message is used.
    if (d.status != 0 && (d.status < 200 || d.status > 299))
        return Error("Image request failed: " + std::to_string(d.status) + " " +
                     std::string(http_reason(d.status)));
    if (rc != CURLE_OK && !d.too_big)
        return Error(message);
    // Bytes from the web are decoded as every outside picture is: an SVG goes through the SVG
    // preview's checks (no DTD, bounded `use` expansion, no `image` loads), never the plain
    // decoder.
    return image_preview::load_image_with_limits(d.body);
}

}  // namespace

// Codes outside the list give "Unknown". The 3xx entries matter because a redirect that was not
// followed to its end leaves its own status behind.
std::string_view http_reason(long status) {
    switch (status) {
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown";
    }
}

std::optional<ImageResource> resolve_image(std::string_view reference,
                                           const std::optional<std::filesystem::path>& folder) {
    // Without a folder no reference resolves, not even a full web address.
    if (!folder || reference.empty())
        return std::nullopt;
    auto scheme = components::text::url_scheme(reference);
    if (!scheme) {
        auto path = reference_path(reference, *folder);
        if (!path)
            return std::nullopt;
        return ImageResource{ImageSource::Path, path->string()};
    }
    if (*scheme == "file") {
        auto path = file_url_path(reference);
        if (!path)
            return std::nullopt;
        return ImageResource{ImageSource::Path, *path};
    }
    // Only an address with an authority can be downloaded; anything else names an embedded
    // resource, whose load fails with its own message.
    if (reference.find("://") == std::string_view::npos)
        return ImageResource{ImageSource::Embedded, std::string(reference)};
    return ImageResource{ImageSource::Url, std::string(reference)};
}

Result<std::shared_ptr<const gui::ImageData>> load_markdown_image(
    const ImageResource& resource, const std::shared_ptr<std::atomic<bool>>& cancel) {
    if (resource.kind == ImageSource::Embedded)
        return Error("Embedded image resources are not document images");
    if (resource.kind == ImageSource::Path)
        return load_file(resource.text);
    // The scheme is checked again here since a resource can be built without `resolve_image`.
    auto scheme = components::text::url_scheme(resource.text);
    if (!scheme)
        return Error("Invalid image URL");
    if (*scheme == "file") {
        auto path = file_url_path(resource.text);
        if (!path)
            return Error("Invalid image path");
        return load_file(*path);
    }
    if (*scheme != "http" && *scheme != "https")
        return Error("Unsupported image URL");
    return download(resource.text, cancel);
}

// Called while drawing, so it answers from the entry at once and never waits. `redraw` is kept
// only when this call starts the load, and runs when the result is in.
std::variant<std::monostate, ImageStore::Image, std::string> ImageStore::lookup(
    const ImageResource& resource, gui::App& app, std::function<void()> redraw) {
    auto it = entries_.find(resource);
    if (it != entries_.end()) {
        it->second.frame = frame_;
        return it->second.state;
    }
    // A finished load counts as running until `begin_frame` drops its task, so its slot comes free
    // on the next frame.
    size_t running = static_cast<size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const auto& e) { return e.second.task.has_value(); }));
    // No entry is made when the slots are full: the request is not queued, and a later lookup of
    // the same image tries again.
    if (running >= kMaxLoads)
        return std::monostate{};
    Entry& entry = entries_[resource];
    entry.frame = frame_;
    entry.cancel = std::make_shared<std::atomic<bool>>(false);
    // The weak pointer expires with the store, so a load that ends later finds out without
    // touching freed memory.
    std::weak_ptr<ImageStore*> self = self_;
    entry.task = app.foreground_executor().spawn_fn(
        [resource_in = resource, cancel_in = entry.cancel, self,
         redraw_in = std::move(redraw)](gui::App& a) -> gui::Task<void> {
            // Captures belong to the lambda object, not to the coroutine; these copies live in the
            // coroutine's frame and last across the `co_await`.
            const ImageResource resource = resource_in;
            auto cancel = cancel_in;
            auto weak = self;
            auto redraw = redraw_in;
            // Spawned first and awaited apart: the compiler's coroutine lowering destroys a
            // temporary holding shared pointers twice inside an awaited expression.
            auto loading = a.background_spawn([resource, cancel] {
                auto r = load_markdown_image(resource, cancel);
                return r ? std::variant<std::monostate, Image, std::string>(*r)
                         : std::variant<std::monostate, Image, std::string>(r.error().message());
            });
            auto result = co_await loading;
            auto store = weak.lock();
            if (!store || !*store)
                co_return;
            // The entry is looked up anew because `begin_frame` or `clear` may have erased it
            // while the load ran.
            auto found = (*store)->entries_.find(resource);
            if (found == (*store)->entries_.end())
                co_return;
            found->second.state = std::move(result);
            // The task is this coroutine: it is let go once it has returned.
            found->second.cancel.reset();
            (*store)->finished_.push_back(resource);
            if (redraw)
                redraw();
        },
        std::ref(app));
    return std::monostate{};
}

// Must run before the lookups of the frame it opens. Finished tasks go first, then stale entries,
// then the counter moves on.
void ImageStore::begin_frame() {
    for (const ImageResource& r : finished_)
        if (auto it = entries_.find(r); it != entries_.end())
            it->second.task.reset();
    finished_.clear();
    for (auto it = entries_.begin(); it != entries_.end();) {
        // An entry stamped 5 stays when this runs with `frame_` at 5 or 6 and is erased at 7, when
        // 5 + 1 < 7. A finished image or a failure's message goes with it, so a later lookup loads
        // again.
        if (it->second.frame + 1 < frame_) {
            // The flag is shared with the background load, so it can still be read there after the
            // entry is erased.
            if (it->second.cancel)
                it->second.cancel->store(true);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    ++frame_;
}

// Forgets images and failures alike, after telling the running loads to stop. The frame counter
// goes on, as new entries are stamped from it.
void ImageStore::clear() {
    for (auto& [r, e] : entries_)
        if (e.cancel)
            e.cancel->store(true);
    entries_.clear();
    finished_.clear();
}

}  // namespace zephrin::markdown_preview

// Loading a document's images: references, local files with their limits, and downloads from a
// server on the loopback interface (its status, a cancelled load of a server that never answers).

#include "markdown_preview/images.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/wait.h"
#include "gui/platform/image_decoder.h"

namespace zephrin::markdown_preview {
namespace {

namespace fs = std::filesystem;

// A one-connection HTTP server on 127.0.0.1: answers `response` (or nothing, holding the
// connection until the test ends).
class LoopbackServer {
public:
    // Binds to port 0, so the system picks a free port and `getsockname` reads it back for `url`.
    // The socket listens before the constructor returns, so a client may connect before the thread
    // reaches `accept`.
    explicit LoopbackServer(std::optional<std::string> response) : response_(std::move(response)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 4);
        thread_ = std::thread([this] {
            // One connection is accepted and no more, so a test needs a server for each request it
            // makes.
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            // Set only after `recv` returns, so `asked` means the client has connected and is
            // waiting for its answer.
            asked_ = true;
            if (response_)
                (void)::send(c, response_->data(), response_->size(), 0);
            else
                // This server's own thread holds the connection open until the test ends.
                while (!done_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(c);
        });
    }
    // The order counts: `done_` ends the loop that holds a silent connection, the shutdown wakes a
    // thread still blocked in `accept`, and only then can the join return.
    ~LoopbackServer() {
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    // Whether a request came in.
    bool asked() const { return asked_; }
    std::string url(std::string_view path) const {
        // A numeric address, so no name has to be resolved.
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

private:
    std::optional<std::string> response_;
    int fd_{-1};
    int port_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> asked_{false};
    std::thread thread_;
};

std::string png_bytes() {
    // Two pixels by one at four bytes each make the 8 bytes.
    auto image = gui::ImageData::from_bgra(2, 1, std::vector<uint8_t>(8, 0xFF));
    return *gui::encode_png(*image);
}

// Success becomes "ok", so a single comparison checks for either outcome and prints the message
// when it differs.
std::string message_of(const Result<std::shared_ptr<const gui::ImageData>>& r) {
    return r ? std::string("ok") : r.error().message();
}

auto no_cancel() {
    return std::make_shared<std::atomic<bool>>(false);
}

TEST(MarkdownImages, References) {
    const fs::path folder = "/docs";
    EXPECT_EQ(resolve_image("a.png", folder)->text, "/docs/a.png");
    // Percent escapes are decoded in a relative reference, as it names a file.
    EXPECT_EQ(resolve_image("img/b%20c.png", folder)->text, "/docs/img/b c.png");
    EXPECT_EQ(resolve_image("file:///x/y.png", folder)->kind, ImageSource::Path);
    EXPECT_EQ(resolve_image("https://e.org/i.png", folder)->kind, ImageSource::Url);
    EXPECT_EQ(resolve_image("data:image/png;base64,AAAA", folder)->kind, ImageSource::Embedded);
    // An embedded name resolves without trouble; the refusal comes from the load, with its own
    // message.
    EXPECT_EQ(message_of(load_markdown_image(*resolve_image("cid:logo", folder), no_cancel())),
              "Embedded image resources are not document images");
    EXPECT_FALSE(resolve_image("a.png", std::nullopt));
    // The host `other` is not this machine, so the file URL leads to no path.
    EXPECT_FALSE(resolve_image("file://other/x.png", folder));
}

TEST(MarkdownImages, LocalFilesAndTheirLimits) {
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("md-images-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ok.png", std::ios::binary) << png_bytes();
    std::ofstream(dir / "text.png") << "not an image";
    {
        std::ofstream big(dir / "big.png", std::ios::binary);
        // Seeking to 33 MiB and writing one byte gives a file of 34603009 bytes, over the limit of
        // 33554432, without writing the rest. The inner scope closes the file before it is loaded.
        big.seekp(33 * 1024 * 1024);
        big.put('x');
    }
    auto load = [&](const std::string& name) {
        return message_of(
            load_markdown_image({ImageSource::Path, (dir / name).string()}, no_cancel()));
    };
    EXPECT_EQ(load("ok.png"), "ok");
    // "File", not "Image": the refusal comes from reading the file, before the decoder sees any
    // bytes.
    EXPECT_EQ(load("big.png"), "File exceeds the 32 MB limit");
    // The name ends in `.png`, but the content decides.
    EXPECT_EQ(load("text.png"),
              "Unsupported image format; use PNG, JPEG, GIF, WebP, TIFF, BMP or SVG");
    // The system words this message, so the test asks only that the load fails.
    EXPECT_NE(load("missing.png"), "ok");
    fs::create_directories(dir / "folder.png");
    EXPECT_EQ(load("folder.png"), "Not a regular file");
    // Refused by its scheme before any connection is made, so the test needs no network.
    EXPECT_EQ(message_of(load_markdown_image({ImageSource::Url, "ftp://e.org/a.png"}, no_cancel())),
              "Unsupported image URL");
    fs::remove_all(dir);
}

TEST(MarkdownImages, DownloadsFromALoopbackServer) {
    const std::string png = png_bytes();
    LoopbackServer ok("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(png.size()) +
                      "\r\nConnection: close\r\n\r\n" + png);
    auto image = load_markdown_image({ImageSource::Url, ok.url("/a.png")}, no_cancel());
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->width, 2);

    // The phrase "Nope" shows that the message takes its words from `http_reason` and not from the
    // server.
    LoopbackServer missing("HTTP/1.1 404 Nope\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(
        message_of(load_markdown_image({ImageSource::Url, missing.url("/b.png")}, no_cancel())),
        "Image request failed: 404 Not Found");
}

// An SVG from the web is checked as every SVG from outside is: a DTD is refused, a document's own
// pictures are dropped.
TEST(MarkdownImages, ADownloadedSvgPassesTheSvgChecks) {
    // Content-Length is worked out from the body, so curl knows where the answer ends.
    auto serve = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    const std::string svg_open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\">";
    LoopbackServer dtd(
        serve("<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>" + svg_open + "<text>&a;</text></svg>"));
    EXPECT_EQ(message_of(load_markdown_image({ImageSource::Url, dtd.url("/e.svg")}, no_cancel())),
              "XML with DTD detected");
    // The same opening tag without the DTD loads, so it was the DTD that had the first one
    // refused.
    LoopbackServer plain(serve(svg_open + "<rect width=\"4\" height=\"3\"/></svg>"));
    auto image = load_markdown_image({ImageSource::Url, plain.url("/ok.svg")}, no_cancel());
    ASSERT_TRUE(image) << message_of(image);
    EXPECT_EQ((*image)->width, 4);
    EXPECT_EQ((*image)->height, 3);
}

// A server that accepts and never answers: the load ends once it is cancelled, instead of
// holding its slot.
TEST(MarkdownImages, ACancelledDownloadEnds) {
    LoopbackServer silent(std::nullopt);
    // Shared with the stopper thread, because the load below blocks this one until it ends.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Cancels once the load waits for an answer, which the server thread has taken in.
    std::thread stopper([cancel, &silent] {
        (void)zephrin::testing::wait_until([&] { return silent.asked(); });
        cancel->store(true);
    });
    auto r = load_markdown_image({ImageSource::Url, silent.url("/c.png")}, cancel);
    // The stopper refers to `silent`, so it has to end before the server is destroyed.
    stopper.join();
    // Shows that the request had reached the server, and so that the load did not fail merely for
    // want of a connection.
    EXPECT_TRUE(silent.asked());
    EXPECT_FALSE(r);
}

}  // namespace
}  // namespace zephrin::markdown_preview

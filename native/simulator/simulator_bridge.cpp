#include "simulator/simulator_bridge.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct FakeDevice {
    int32_t width{0};
    int32_t height{0};
    uint32_t capabilities{0};
    bool booted{true};
};

struct FakeSession {
    std::string udid;
    ZephrinSimFrameCallback callback{nullptr};
    void* context{nullptr};
    uint32_t capabilities{0};
    int32_t width{0};
    int32_t height{0};
    uint64_t frames{0};
};

struct Frame {
    ZephrinSimFrame view{};
    std::vector<uint8_t> pixels;
};

// A device type's chrome as this machine can read it: no frame artwork and no screen mask, only
// the corner radius and scale a reader of the developer tools' files would fill in.
struct Chrome {
    double radius{0};
    double scale{1};
};

// The fake's world; one lock, since sessions are used from the worker and closing threads.
struct Fake {
    std::mutex lock;
    std::map<std::string, FakeDevice> devices;
    std::set<FakeSession*> sessions;
    std::string calls;
    bool fail_screenshots{false};
};

std::atomic<bool> g_fake{false};

Fake& fake() {
    static Fake f;
    return f;
}

char* copy_text(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

void record(const std::string& line) {
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().calls += line + "\n";
}

FakeSession* session_of(void* handle) {
    return g_fake.load() ? static_cast<FakeSession*>(handle) : nullptr;
}

bool has_input(void* handle) {
    FakeSession* s = session_of(handle);
    return s && (s->capabilities & 1);
}

}  // namespace

extern "C" {

bool zephrin_sim_prepare(const char*) {
    // Without the developer tools there is no device set to obtain.
    return g_fake.load();
}

void* zephrin_sim_open(const char*, const char* udid, ZephrinSimFrameCallback callback,
                       void* context, char** error) {
    auto fail = [error](const char* text) -> void* {
        if (error)
            *error = strdup(text);
        return nullptr;
    };
    if (!g_fake.load())
        return fail("Simulator services are unavailable in this Xcode");
    std::lock_guard<std::mutex> guard(fake().lock);
    auto it = fake().devices.find(udid ? udid : "");
    if (it == fake().devices.end())
        return fail("Simulator not found");
    if (!it->second.booted)
        return fail("Simulator is not running");
    auto* session =
        new FakeSession{it->first,        callback,          context, it->second.capabilities,
                        it->second.width, it->second.height, 0};
    fake().sessions.insert(session);
    return session;
}

void zephrin_sim_close(void* handle) {
    FakeSession* s = session_of(handle);
    if (!s)
        return;
    std::lock_guard<std::mutex> guard(fake().lock);
    // Closes run on their own threads and may come after a reset already freed the session.
    if (fake().sessions.erase(s) == 0)
        return;
    delete s;
}

bool zephrin_sim_booted(void* handle) {
    FakeSession* s = session_of(handle);
    if (!s)
        return false;
    std::lock_guard<std::mutex> guard(fake().lock);
    auto it = fake().devices.find(s->udid);
    return it != fake().devices.end() && it->second.booted;
}

uint32_t zephrin_sim_capabilities(void* handle) {
    FakeSession* s = session_of(handle);
    return s ? s->capabilities : 0;
}

void zephrin_sim_touch(void* handle, int32_t phase, double x, double y, uint32_t edge) {
    if (!has_input(handle))
        return;
    char line[96];
    std::snprintf(line, sizeof line, "touch %d %.4g %.4g %u", phase, x, y, edge);
    record(line);
}

void zephrin_sim_scroll(void* handle, int32_t phase, double dx, double dy, double x, double y) {
    if (!has_input(handle))
        return;
    char line[128];
    std::snprintf(line, sizeof line, "scroll %d %.4g %.4g %.4g %.4g", phase, dx, dy, x, y);
    record(line);
}

void zephrin_sim_key(void* handle, uint32_t usage, bool down) {
    if (!has_input(handle) || !(zephrin_sim_capabilities(handle) & 2))
        return;
    record("key " + std::to_string(usage) + (down ? " down" : " up"));
}

void zephrin_sim_press(void* handle, int32_t button) {
    if (!has_input(handle))
        return;
    record("press " + std::to_string(button));
}

bool zephrin_sim_orient(void* handle, uint32_t orientation) {
    if (!has_input(handle))
        return false;
    record("orient " + std::to_string(orientation & 3));
    return true;
}

void zephrin_sim_frame_release(ZephrinSimFrame* frame) {
    delete reinterpret_cast<Frame*>(frame);
}

void* zephrin_sim_chrome_load(const char* bundle_path) {
    if (!bundle_path)
        return nullptr;
    const std::string profile = std::string(bundle_path) + "/Contents/Resources/profile.plist";
    std::FILE* file = std::fopen(profile.c_str(), "rb");
    if (!file)
        return nullptr;
    std::fclose(file);
    return new Chrome;
}

bool zephrin_sim_chrome_framed(void*) {
    // Frame artwork is drawn from the developer tools' PDF parts, which nothing here renders.
    return false;
}

uint8_t* zephrin_sim_chrome_overlay(void*, int32_t, double*) {
    return nullptr;
}

void zephrin_sim_chrome_release(void* chrome) {
    delete static_cast<Chrome*>(chrome);
}

uint8_t* zephrin_sim_screenshot(const ZephrinSimFrame* frame, void* chrome, int32_t mode,
                                int32_t quarter_turns, intptr_t* length) {
    if (g_fake.load()) {
        record("screenshot " + std::to_string(mode) + " " + std::to_string(quarter_turns & 3));
        std::lock_guard<std::mutex> guard(fake().lock);
        if (fake().fail_screenshots)
            return nullptr;
    }
    if (!frame || !frame->bgra || frame->width <= 0 || frame->height <= 0 || !length)
        return nullptr;
    // The display's alpha is not part of the picture.
    QImage image(frame->bgra, frame->width, frame->height, frame->width * 4, QImage::Format_RGB32);
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const auto* c = static_cast<const Chrome*>(chrome);
    if (c && mode >= 1 && c->radius * c->scale > 0) {
        // The screen's rounded corners; without artwork the framed style is drawn the same way.
        QImage rounded(result.size(), QImage::Format_ARGB32_Premultiplied);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const double r = c->radius * c->scale;
        path.addRoundedRect(QRectF(0, 0, result.width(), result.height()), r, r);
        painter.setClipPath(path);
        painter.drawImage(0, 0, result);
        painter.end();
        result = std::move(rounded);
    }
    if (const int q = quarter_turns & 3; q != 0)
        result = result.transformed(QTransform().rotate(90.0 * q));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!result.save(&buffer, "PNG") || bytes.isEmpty())
        return nullptr;
    auto* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes.size())));
    if (!out)
        return nullptr;
    std::memcpy(out, bytes.constData(), static_cast<size_t>(bytes.size()));
    *length = static_cast<intptr_t>(bytes.size());
    return out;
}

void zephrin_sim_fake_fail_screenshots(bool fail) {
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().fail_screenshots = fail;
}

void zephrin_sim_fake_install(bool on) {
    g_fake.store(on);
}

void zephrin_sim_fake_add_device(const char* udid, int32_t width, int32_t height,
                                 uint32_t capabilities) {
    std::lock_guard<std::mutex> guard(fake().lock);
    fake().devices[udid] = {width, height, capabilities, true};
}

void zephrin_sim_fake_set_booted(const char* udid, bool booted) {
    std::lock_guard<std::mutex> guard(fake().lock);
    if (auto it = fake().devices.find(udid); it != fake().devices.end())
        it->second.booted = booted;
}

void zephrin_sim_fake_emit_frames(void) {
    std::vector<FakeSession*> open;
    {
        std::lock_guard<std::mutex> guard(fake().lock);
        open.assign(fake().sessions.begin(), fake().sessions.end());
    }
    for (FakeSession* s : open) {
        // A test pattern: vertical bars whose phase moves with every frame.
        auto* frame = new Frame;
        frame->pixels.resize(static_cast<size_t>(s->width) * s->height * 4);
        for (int32_t y = 0; y < s->height; ++y)
            for (int32_t x = 0; x < s->width; ++x) {
                uint8_t* p = &frame->pixels[(static_cast<size_t>(y) * s->width + x) * 4];
                const bool bar = ((x + static_cast<int32_t>(s->frames)) / 8) % 2 == 0;
                p[0] = bar ? 255 : 0;
                p[1] = static_cast<uint8_t>(y);
                p[2] = bar ? 0 : 255;
                p[3] = 255;
            }
        ++s->frames;
        frame->view = {s->width, s->height, frame->pixels.data()};
        // The Frame record starts with its view, so the view's address is the record's.
        static_assert(offsetof(Frame, view) == 0);
        if (s->callback)
            s->callback(s->context, &frame->view);
        else
            delete frame;
    }
}

char* zephrin_sim_fake_calls(void) {
    std::lock_guard<std::mutex> guard(fake().lock);
    return copy_text(fake().calls);
}

int32_t zephrin_sim_fake_open_sessions(void) {
    std::lock_guard<std::mutex> guard(fake().lock);
    return static_cast<int32_t>(fake().sessions.size());
}

void zephrin_sim_fake_reset(void) {
    std::lock_guard<std::mutex> guard(fake().lock);
    for (FakeSession* s : fake().sessions)
        delete s;
    fake().sessions.clear();
    fake().devices.clear();
    fake().calls.clear();
    fake().fail_screenshots = false;
}

}  // extern "C"

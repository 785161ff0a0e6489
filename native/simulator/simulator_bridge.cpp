#include "simulator/simulator_bridge.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "simulator/capabilities.h"
#include "simulator/capture.h"
#include "simulator/fake_simulator.h"
#include "simulator/input.h"
#include "simulator/services.h"

namespace {

using namespace zephrin::sim_bridge;

constexpr const char* kServicesUnavailable = "Simulator services are unavailable in this Xcode";
constexpr const char* kNotFound = "Simulator not found";
constexpr const char* kNotRunning = "Simulator is not running";
constexpr const char* kNoDisplay = "Simulator display is unavailable";
constexpr const char* kBooted = "Booted";

// One opened display: the device, its capture and, when it could be set up, its input.
struct Session {
    std::shared_ptr<Device> device;
    std::shared_ptr<Capture> capture;
    std::shared_ptr<Input> input;
};

Session* session_of(void* handle) {
    return static_cast<Session*>(handle);
}

// Text as given, with invalid UTF-8 repaired rather than refused.
std::string repaired(const char* text) {
    if (!text)
        return {};
    std::string_view in(text);
    if (zephrin::utf8::is_valid(in))
        return std::string(in);
    std::string out;
    for (char32_t c : zephrin::utf8::decode_all(in))
        zephrin::utf8::append(out, c);
    return out;
}

std::optional<std::vector<std::shared_ptr<Device>>> listed_devices(Services& layer,
                                                                   const std::string& dir) {
    auto set = layer.default_device_set(dir);
    if (!set)
        return std::nullopt;
    return set->devices();
}

// A device type's chrome as this machine can read it: no frame artwork and no screen mask, only
// the corner radius and scale a reader of the developer tools' files would fill in.
struct Chrome {
    double radius{0};
    double scale{1};
};

}  // namespace

extern "C" {

bool zephrin_sim_prepare(const char* developer_dir) {
    const std::string dir = repaired(developer_dir);
    auto layer = services();
    layer->load_frameworks(framework_paths(dir));
    return layer->has_service_context() && layer->default_device_set(dir) != nullptr;
}

void* zephrin_sim_open(const char* developer_dir, const char* udid,
                       ZephrinSimFrameCallback callback, void* context, char** error) {
    auto fail = [error](const char* text) -> void* {
        if (error)
            *error = strdup(text);
        return nullptr;
    };
    const std::string dir = repaired(developer_dir);
    const std::string id = repaired(udid);
    auto layer = services();
    layer->load_frameworks(framework_paths(dir));
    if (!layer->has_service_context())
        return fail(kServicesUnavailable);
    std::shared_ptr<Device> device;
    if (auto devices = listed_devices(*layer, dir))
        for (const auto& d : *devices)
            if (d && d->udid() == id) {
                device = d;
                break;
            }
    if (!device)
        return fail(kNotFound);
    if (device->state() != kBooted)
        return fail(kNotRunning);
    auto io = device->io();
    if (!io)
        return fail(kNoDisplay);
    std::vector<DisplaySize> expected;
    if (auto bundle = device->device_type_bundle_path())
        expected = expected_display_sizes(*bundle);
    auto capture =
        std::make_shared<Capture>(layer->make_queue(kCaptureQueueLabel), std::move(io),
                                  std::move(expected), [callback, context](ZephrinSimFrame* frame) {
                                      if (callback)
                                          callback(context, frame);
                                      else
                                          zephrin_sim_frame_release(frame);
                                  });
    capture->queue().sync([&] { capture->start(); });
    auto input = Input::create(layer->make_queue(kInputQueueLabel), device, id, dir, layer);
    return new Session{std::move(device), std::move(capture), std::move(input)};
}

void zephrin_sim_close(void* handle) {
    Session* s = session_of(handle);
    if (!s)
        return;
    s->capture->queue().sync([capture = s->capture] { capture->stop(); });
    // Input work already queued keeps its input; the rest goes with the session.
    delete s;
}

bool zephrin_sim_booted(void* handle) {
    Session* s = session_of(handle);
    return s && s->device->state() == kBooted;
}

uint32_t zephrin_sim_capabilities(void* handle) {
    Session* s = session_of(handle);
    if (!s || !s->input)
        return 0;
    return s->input->keyboard_supported() ? 3u : 1u;
}

void zephrin_sim_touch(void* handle, int32_t phase, double x, double y, uint32_t edge) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->touch(phase, x, y, edge);
}

void zephrin_sim_scroll(void* handle, int32_t phase, double dx, double dy, double x, double y) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->scroll(phase, x, y, dx, dy);
}

void zephrin_sim_key(void* handle, uint32_t usage, bool down) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->key(usage, down);
}

void zephrin_sim_press(void* handle, int32_t button) {
    if (Session* s = session_of(handle); s && s->input)
        s->input->press(button);
}

bool zephrin_sim_orient(void* handle, uint32_t orientation) {
    Session* s = session_of(handle);
    return s && s->input && s->input->orient(orientation);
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
    if (fake_screenshot_fails(mode, quarter_turns & 3))
        return nullptr;
    if (!frame || frame->pixel_format != ZEPHRIN_SIM_PIXEL_FORMAT_BGRA || !frame->pixels ||
        frame->width <= 0 || frame->height <= 0 || !length)
        return nullptr;
    // The display's alpha is not part of the picture.
    QImage image(frame->pixels, frame->width, frame->height, frame->bytes_per_row,
                 QImage::Format_RGB32);
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const auto* c = static_cast<const Chrome*>(chrome);
    if (c && mode >= 1 && c->radius * c->scale > 0) {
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

}  // extern "C"

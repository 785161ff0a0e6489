/*
 * Touch, scroll, key and press calls become closures on the serial queue, where their arguments
 * are turned into messages by the functions found in create and passed to the HID client through
 * send. Scroll steps share a finger position, an anchor, a dragging flag and a wheel timer:
 * put_down starts the drag, move_finger advances it, and lift ends it, whether an end phase, a new
 * touch or the timer asks for it. Press code 0 and orient go round the HID client, one by starting
 * a process and the other by sending a Mach message.
 */
#include "simulator/input.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zephrin::sim_bridge {
namespace {

constexpr const char* kLauncher = "/usr/bin/xcrun";
constexpr const char* kHomeScreen = "com.apple.springboard";
constexpr const char* kWorkspacePort = "PurpleWorkspacePort";
constexpr const char* kClientClass = "_TtC12SimulatorKit24SimDeviceLegacyHIDClient";
constexpr const char* kSendSelector = "sendWithMessage:freeWhenDone:completionQueue:completion:";

// Filled by position, so the order must stay mouse, button, arbitrary, keyboard.
MessageFunctionNames message_function_names() {
    return {"IndigoHIDMessageForMouseNSEvent", "IndigoHIDMessageForButton",
            "IndigoHIDMessageForHIDArbitrary", "IndigoHIDMessageForKeyboardArbitrary"};
}

// Button messages: the source, directions and target of the side button.
constexpr int32_t kButtonSource = 1;
constexpr int32_t kButtonDown = 1;
constexpr int32_t kButtonUp = 2;
constexpr int32_t kSideButtonTarget = 51;
// Consumer-page HID messages: the page and its Volume Increment and Decrement usages.
constexpr uint32_t kConsumerTarget = 50;
constexpr uint32_t kConsumerPage = 0x0C;
constexpr uint32_t kVolumeUp = 0xE9;
constexpr uint32_t kVolumeDown = 0xEA;

// Shifts rather than copies, so the bytes come out lowest first on any host: 0x00020032 is stored
// as 32 00 02 00. The index is unchecked; at + 3 must stay below 112.
void put32(std::array<uint8_t, 112>& m, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The edges count as outside here although clamp_to_band returns them as valid positions. NaN
// fails both comparisons and so counts as inside.
bool outside_band(double v) {
    return v >= kBandHigh || v <= kBandLow;
}

}  // namespace

double clamp_to_band(double v) {
    // Must come first: NaN would pass both comparisons below and be returned. Infinities also go
    // to the middle, not to the nearer edge.
    if (!std::isfinite(v))
        return 0.5;
    if (v <= kBandLow)
        return kBandLow;
    if (v > kBandHigh)
        return kBandHigh;
    return v;
}

uint32_t orientation_value(uint32_t quarter_turns) {
    static constexpr uint32_t kValues[4] = {1, 4, 2, 3};
    // The mask keeps the index within the table: 5 reads slot 1 and gives 4.
    return kValues[quarter_turns & 3];
}

std::array<uint8_t, 112> orientation_message(uint32_t port, uint32_t value) {
    // A Mach message of 108 bytes in a zero-filled buffer, little-endian:
    //   0 header bits 19 (copy-send right for the remote port)   4 size 108
    //   8 remote port   12 local port 0   16 voucher port 0   20 message id 123
    //  24 0x00020032    72 4    76 the orientation value
    std::array<uint8_t, 112> m{};
    put32(m, 0, 19);
    put32(m, 4, 108);
    put32(m, 8, port);
    put32(m, 20, 123);
    put32(m, 24, 0x00020032);
    put32(m, 72, 4);
    put32(m, 76, value);
    return m;
}

// Drops every existing entry of that name before appending, so exactly one remains even if the
// input had duplicates. A null environment yields just the new entry.
std::vector<std::string> launch_environment(char** environment, const std::string& developer_dir) {
    constexpr std::string_view kName = "DEVELOPER_DIR=";
    std::vector<std::string> out;
    for (char** e = environment; e && *e; ++e)
        if (std::string_view(*e).substr(0, kName.size()) != kName)
            out.emplace_back(*e);
    out.push_back(std::string(kName) + developer_dir);
    return out;
}

std::shared_ptr<Input> Input::create(std::shared_ptr<SerialQueue> queue,
                                     std::shared_ptr<Device> device, std::string udid,
                                     std::string developer_dir,
                                     std::shared_ptr<Services> services) {
    MessageFunctions functions = services->message_functions(message_function_names());
    // Only the mouse function is required; the other three may be empty, so each is tested before
    // use.
    if (!functions.mouse)
        return nullptr;
    auto client = device->make_hid_client(kClientClass);
    if (!client)
        return nullptr;
    std::shared_ptr<Input> input(new Input(std::move(queue), std::move(device), std::move(udid),
                                           std::move(developer_dir), std::move(services)));
    // Set before the object is handed out, because send uses the client without a null check.
    input->client_ = std::move(client);
    input->keyboard_supported_ = static_cast<bool>(functions.keyboard);
    input->functions_ = std::move(functions);
    return input;
}

void Input::touch(int32_t phase, double x, double y, uint32_t edge) {
    // The captured shared pointer keeps the object alive until the queued work has run.
    queue_->async(
        [self = shared_from_this(), phase, x, y, edge] { self->run_touch(phase, x, y, edge); });
}

void Input::scroll(int32_t phase, double x, double y, double dx, double dy) {
    queue_->async([self = shared_from_this(), phase, x, y, dx, dy] {
        self->run_scroll(phase, x, y, dx, dy);
    });
}

void Input::key(uint32_t usage, bool down) {
    // Tested on the caller's thread, which works because the functions don't change after create.
    if (!keyboard_supported_ || !functions_.keyboard)
        return;
    queue_->async([self = shared_from_this(), usage, down] {
        self->send(self->functions_.keyboard(usage, down ? 1 : 2));
    });
}

void Input::press(int32_t code) {
    queue_->async([self = shared_from_this(), code] { self->run_press(code); });
}

bool Input::orient(uint32_t quarter_turns) {
    const uint32_t value = orientation_value(quarter_turns);
    if (!device_->answers_lookup())
        return false;
    const uint32_t port = device_->lookup(kWorkspacePort);
    // Port 0 means the service was not found, so nothing is sent.
    if (port == 0)
        return false;
    const auto message = orientation_message(port, value);
    return services_->send_mach_message(message.data(), message.size()) == 0;
}

void Input::send(HidMessage message) {
    if (!message)
        return;
    // Sending with true hands the message over to be freed by the client; otherwise it is freed
    // here. Either way the caller must not use it afterwards.
    if (client_->answers_send(kSendSelector))
        client_->send(message, true);
    else
        std::free(message);
}

void Input::mouse(Point p, int32_t event_type, uint32_t edge) {
    const double point[2] = {p.x, p.y};
    send(functions_.mouse(point, nullptr, kMouseTarget, event_type, 1.0, 1.0, edge));
}

void Input::run_touch(int32_t phase, double x, double y, uint32_t edge) {
    // A new touch ends a scroll gesture still in progress.
    if (phase == 0)
        lift();
    // Touch positions go out as given; only scrolling is held to the band.
    mouse({x, y}, phase == 2 ? kRelease : kPress, edge);
}

void Input::put_down(Point p) {
    // The anchor stays put for the whole drag, as the place move_finger returns to when room runs
    // out.
    anchor_ = p;
    finger_ = p;
    mouse(p, kPress, 0);
    queue_->sleep(kFingerSettle);
    dragging_ = true;
}

// With the finger at 0.13 and the anchor at 0.2, a step of -0.08 aims for 0.05, so the finger
// restarts at 0.2 and ends at 0.12.
void Input::move_finger(double dx, double dy) {
    Point target{finger_.x + dx, finger_.y + dy};
    if (outside_band(target.x) || outside_band(target.y)) {
        // Out of room: lift where the finger is and start again from where it went down.
        mouse(finger_, kRelease, 0);
        finger_ = anchor_;
        mouse(anchor_, kPress, 0);
        queue_->sleep(kFingerSettle);
        target = {anchor_.x + dx, anchor_.y + dy};
    }
    // The finger restarts at most once per step. From an anchor of 0.2, a step of -0.5 aims for
    // -0.3 and stops at 0.08; the rest of the distance is dropped.
    finger_ = {clamp_to_band(target.x), clamp_to_band(target.y)};
    mouse(finger_, kPress, 0);
}

// Harmless to repeat: with no finger down it just drops the timer.
void Input::lift() {
    if (wheel_end_)
        wheel_end_->cancel();
    wheel_end_.reset();
    if (dragging_) {
        mouse(finger_, kRelease, 0);
        dragging_ = false;
    }
}

void Input::run_scroll(int32_t phase, double x, double y, double dx, double dy) {
    // The position matters only when the finger goes down; later steps use just the deltas.
    const Point at{clamp_to_band(x), clamp_to_band(y)};
    if (phase == 1) {
        lift();
        return;
    }
    if (!dragging_)
        put_down(at);
    move_finger(dx, dy);
    if (phase == 0)
        return;
    // A wheel has no end of its own: the gesture ends a moment after its last step.
    if (wheel_end_)
        wheel_end_->cancel();
    // A weak pointer, so a waiting timer doesn't keep the object alive. Steps at 0 and 60 ms give
    // one lift at 160 ms.
    wheel_end_ = queue_->after(kWheelEnd, [self = weak_from_this()] {
        if (auto input = self.lock())
            input->lift();
    });
}

void Input::run_press(int32_t code) {
    switch (code) {
        case 0: {
            (void)services_->start_process(kLauncher, {"simctl", "launch", udid_, kHomeScreen},
                                           launch_environment(::environ, developer_dir_));
            break;
        }
        case 1:
            if (functions_.button) {
                send(functions_.button(kButtonSource, kButtonDown, kSideButtonTarget));
                send(functions_.button(kButtonSource, kButtonUp, kSideButtonTarget));
            }
            break;
        case 2:
        case 3:
            if (functions_.arbitrary) {
                const uint32_t usage = code == 2 ? kVolumeUp : kVolumeDown;
                send(functions_.arbitrary(kConsumerTarget, kConsumerPage, usage, 1));
                // The sleep holds up the queue too, so later input waits until the button is
                // released.
                queue_->sleep(kVolumeHold);
                send(functions_.arbitrary(kConsumerTarget, kConsumerPage, usage, 2));
            }
            break;
        default:
            break;
    }
}

}  // namespace zephrin::sim_bridge

/*
 * Keeps a set of display descriptors and turns their callbacks and the timer's ticks into
 * delivered frames. start attaches once and sets the timer going; attach rebuilds the descriptors
 * and registrations and ends in a refresh. Both triggers lead to refresh, which compares the
 * chosen surface and its seed with those of the last delivery. The frame count steers tick between
 * looking for a port and merely refreshing, and stop clears the delivery function, which turns
 * later refreshes into no-ops.
 */
#include "simulator/capture.h"

#include <uuid/uuid.h>

namespace zephrin::sim_bridge {
namespace {

std::string new_uuid() {
    uuid_t id;
    uuid_generate_random(id);
    // A UUID in text form takes 36 characters plus the terminating null.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

bool expected_size(int64_t width, int64_t height, const std::vector<DisplaySize>& expected) {
    // The comparison is exact, so an expected height of 1334.5 matches no surface, whose sizes are
    // whole numbers.
    const auto w = static_cast<double>(width), h = static_cast<double>(height);
    for (const DisplaySize& e : expected)
        if ((w == e.width && h == e.height) || (w == e.height && h == e.width))
            return true;
    return false;
}

}  // namespace

std::optional<size_t> choose_surface(const std::vector<std::pair<int64_t, int64_t>>& sizes,
                                     const std::vector<DisplaySize>& expected) {
    std::optional<size_t> smallest_match, largest;
    // Multiplying as doubles avoids overflow of the 64-bit integers for huge sizes.
    auto area = [&](size_t i) {
        return static_cast<double>(sizes[i].first) * static_cast<double>(sizes[i].second);
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i].first < 1 || sizes[i].second < 1)
            continue;
        // The strict comparisons keep the earlier index on ties. With 640 × 480 and 800 × 600 and
        // no match, the areas 307200 and 480000 make index 1 the largest.
        if (expected_size(sizes[i].first, sizes[i].second, expected) &&
            (!smallest_match || area(i) < area(*smallest_match)))
            smallest_match = i;
        if (!largest || area(i) > area(*largest))
            largest = i;
    }
    return smallest_match ? smallest_match : largest;
}

Capture::Capture(std::shared_ptr<SerialQueue> queue, std::shared_ptr<DisplayIO> io,
                 std::vector<DisplaySize> expected, Deliver deliver)
    : queue_(std::move(queue)),
      io_(std::move(io)),
      expected_(std::move(expected)),
      deliver_(std::move(deliver)) {}

void Capture::start() {
    attach();
    timer_ = queue_->repeating(kCaptureTick, kCaptureTick, [self = weak()] {
        if (auto capture = self.lock())
            capture->tick();
    });
}

void Capture::attach() {
    io_->update_ports();
    // Old registrations go before new ones are made, so a repeated attach does not register twice
    // on a descriptor that can unregister.
    unregister();
    std::vector<std::shared_ptr<Descriptor>> found;
    for (const auto& port : io_->ports().value_or(std::vector<std::shared_ptr<Port>>{})) {
        if (!port || port->identifier() != kDisplayPortIdentifier)
            continue;
        auto descriptor = port->descriptor();
        if (descriptor && descriptor->answers_surface())
            found.push_back(std::move(descriptor));
    }
    descriptors_ = std::move(found);
    for (const auto& descriptor : descriptors_) {
        // A descriptor that cannot register stays in descriptors_, so the timer's refreshes still
        // read its surface.
        if (!descriptor->answers_register())
            continue;
        std::string uuid = new_uuid();
        auto refresh = [self = weak()] {
            if (auto capture = self.lock())
                capture->refresh();
        };
        descriptor->register_callbacks(uuid, queue_, refresh, refresh, [] {});
        registrations_.emplace_back(descriptor, std::move(uuid));
    }
    refresh();
}

void Capture::refresh() {
    if (!deliver_)
        return;
    // The two vectors grow together, so an index into sizes is also valid for candidates.
    std::vector<std::shared_ptr<Surface>> candidates;
    std::vector<std::pair<int64_t, int64_t>> sizes;
    for (const auto& descriptor : descriptors_) {
        auto surface = descriptor->framebuffer_surface();
        if (!surface || surface->width() < 1 || surface->height() < 1)
            continue;
        sizes.emplace_back(surface->width(), surface->height());
        candidates.push_back(std::move(surface));
    }
    auto chosen_index = choose_surface(sizes, expected_);
    if (!chosen_index)
        return;
    std::shared_ptr<Surface>& chosen = candidates[*chosen_index];
    // The seed is read before the delivery, so content that changes afterwards shows a different
    // seed at the next refresh.
    const uint32_t seed = chosen->seed();
    const bool same = chosen == surface_;
    if (same && seed == seed_ && frames_ >= 1)
        return;
    if (!same || !buffer_) {
        // On failure the stored surface, seed and count stay untouched, so the next refresh tries
        // again.
        PixelBufferRef made(make_pixel_buffer(chosen));
        if (!made)
            return;
        buffer_ = std::move(made);
        surface_ = chosen;
    }
    seed_ = seed;
    // buffer_ keeps its own reference for reuse, and the receiver is given an additional one.
    ++frames_;
    (*deliver_)(retain_pixel_buffer(buffer_.get()));
}

void Capture::tick() {
    if (frames_ > 0) {
        refresh();
        return;
    }
    ++idle_ticks_;
    if (idle_ticks_ % kReattachTicks == 0)
        attach();
    else
        refresh();
}

void Capture::stop() {
    if (timer_)
        timer_->cancel();
    timer_.reset();
    // Clearing this before unregistering means a refresh still waiting on the queue returns at its
    // first check.
    deliver_.reset();
    unregister();
    descriptors_.clear();
    surface_.reset();
    buffer_.reset();
}

void Capture::unregister() {
    for (const auto& [descriptor, uuid] : registrations_)
        if (descriptor->answers_unregister())
            descriptor->unregister_callbacks(uuid);
    registrations_.clear();
}

}  // namespace zephrin::sim_bridge

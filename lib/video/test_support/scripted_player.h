/*
 * Stands in for the system's media player in tests, with no media, threads or clock behind it. The
 * test and the player share one Script: the test writes fields to act the platform's part, and the
 * player's commands change the same fields and add to `calls`. Nothing moves by itself, so a seek
 * stays unsettled until the test sets `settled` again.
 */
#pragma once

// A platform player the test scripts: its status, clock and pictures are whatever the test sets,
// and every command it gets is recorded, so the player's rules can be checked step by step.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "video/platform_player.h"

namespace zephrin::video::testing {

struct Script {
    ItemStatus status{ItemStatus::Loading};
    std::optional<std::string> error;
    bool has_video{true};
    std::optional<double> duration;
    double time{0};
    bool playing{false};
    bool settled{true};
    // -1 lies outside the 0 to 1 that VideoPlayer passes on, so it means no volume was set.
    float volume{-1};
    std::optional<bool> muted;
    std::vector<std::string> calls;  // "play", "pause", "seek 5", "volume 0.5", "muted 1"
    FrameUpdate next_frame;
    bool destroyed{false};
    bool without_sound{false};
};

class ScriptedPlayer final : public PlatformPlayer {
public:
    explicit ScriptedPlayer(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    ~ScriptedPlayer() override { s_->destroyed = true; }
    ItemStatus status() const override { return s_->status; }
    std::optional<std::string> error_text() const override { return s_->error; }
    bool has_video() const override { return s_->has_video; }
    std::optional<double> duration() const override { return s_->duration; }
    double current_time() const override { return s_->time; }
    bool is_playing() const override { return s_->playing; }
    void play() override {
        s_->playing = true;
        s_->calls.push_back("play");
    }
    void pause() override {
        s_->playing = false;
        s_->calls.push_back("pause");
    }
    void seek(double seconds) override {
        s_->time = seconds;
        s_->settled = false;
        s_->calls.push_back("seek " + format(seconds));
    }
    bool seek_settled() const override { return s_->settled; }
    void set_volume(float v) override {
        s_->volume = v;
        s_->calls.push_back("volume " + format(v));
    }
    void set_muted(bool m) override {
        s_->muted = m;
        s_->calls.push_back(std::string("muted ") + (m ? "1" : "0"));
    }
    // Hands out each scripted update once and leaves a default one behind, so a test can tell from
    // `next_frame` whether it was taken.
    FrameUpdate take_frame() override { return std::exchange(s_->next_frame, FrameUpdate{}); }
    bool without_sound() const override { return s_->without_sound; }

    static std::string format(double v) {
        std::string t = std::to_string(v);
        // Six decimals come in: 12.5 is "12.500000" and ends as "12.5"; 10 is "10.000000", stops
        // at the point as "10." and then loses it.
        t.erase(t.find_last_not_of('0') + 1);
        if (!t.empty() && t.back() == '.')
            t.pop_back();
        return t;
    }

private:
    std::shared_ptr<Script> s_;
};

// A factory handing out scripted players; `scripts` gets one script per open.
inline PlatformFactory scripted_factory(std::vector<std::shared_ptr<Script>>& scripts) {
    // Holds `scripts` by reference, so the vector must outlive every open. Its share of the Script
    // keeps `destroyed` readable once the player is gone.
    return [&scripts](const std::string&) -> Result<std::unique_ptr<PlatformPlayer>> {
        auto s = std::make_shared<Script>();
        scripts.push_back(s);
        return std::unique_ptr<PlatformPlayer>(std::make_unique<ScriptedPlayer>(s));
    };
}

}  // namespace zephrin::video::testing

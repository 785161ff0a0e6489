// The system's player, in a module of its own (libzephrin_media.so) that the application loads
// when it first opens a video: Qt Multimedia, its network layer and the sound server's client
// bring some twenty libraries that an application without a video open has no use for.
//
// Qt Multimedia on its GStreamer backend. Qt 6.4 gives a seek no completion
// and hands a paused, never-played file no picture at all, so this side adds the two: a seek is
// settled once a picture at its target has been converted, and a file that must show a still
// picture plays muted until its first picture arrives and then pauses at the wanted time
// ("priming"). A machine with no audio output (no sound server, no sound card) plays the pictures
// alone: an audio sink that cannot open its device may keep the whole pipeline from playing, so
// none is made there. Pictures arrive on the main thread as Qt video frames; converting one to BGRA
// takes milliseconds at 1080p, so it runs on Qt's thread pool, newest frame first, and the main
// thread only picks up the finished image. The conversion itself is the application's (it numbers
// the images it hands out), passed in when the module is loaded.

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "video/frame_convert.h"
#include "video/media_module.h"
#include "video/platform_player.h"
#include "video/texts.h"

namespace zephrin::video {

namespace {

using Clock = std::chrono::steady_clock;

// The application's conversion of a picture into its image pixels.
ConvertPicture g_convert = nullptr;

// A seek whose picture is within this of its target has arrived (the decoder's pictures start at
// frame boundaries, a little before or after an exact time).
constexpr double kSeekMatch = 0.25;
// A seek that shows no picture (the player stopped at the end) counts as settled after this.
constexpr auto kSeekGiveUp = std::chrono::milliseconds(1000);

std::optional<Picture> picture_of(const QVideoFrame& frame) {
    Picture p;
    p.width = frame.width();
    p.height = frame.height();
    auto plane = [&](int i) {
        p.planes[static_cast<size_t>(i)] = frame.bits(i);
        p.strides[static_cast<size_t>(i)] = frame.bytesPerLine(i);
    };
    for (int i = 0; i < std::min(frame.planeCount(), 3); ++i)
        plane(i);
    switch (frame.pixelFormat()) {
        case QVideoFrameFormat::Format_YUV420P:
            p.format = PictureFormat::Yuv420P;
            break;
        case QVideoFrameFormat::Format_YV12:
            p.format = PictureFormat::Yuv420P;
            std::swap(p.planes[1], p.planes[2]);
            std::swap(p.strides[1], p.strides[2]);
            break;
        case QVideoFrameFormat::Format_YUV422P:
            p.format = PictureFormat::Yuv422P;
            break;
        case QVideoFrameFormat::Format_NV12:
            p.format = PictureFormat::Nv12;
            break;
        case QVideoFrameFormat::Format_NV21:
            p.format = PictureFormat::Nv21;
            break;
        case QVideoFrameFormat::Format_P010:
        case QVideoFrameFormat::Format_P016:
            p.format = PictureFormat::P010;
            break;
        case QVideoFrameFormat::Format_UYVY:
            p.format = PictureFormat::Uyvy;
            break;
        case QVideoFrameFormat::Format_YUYV:
            p.format = PictureFormat::Yuyv;
            break;
        case QVideoFrameFormat::Format_BGRA8888:
        case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        case QVideoFrameFormat::Format_BGRX8888:
            p.format = PictureFormat::Bgra;
            break;
        case QVideoFrameFormat::Format_RGBA8888:
        case QVideoFrameFormat::Format_RGBX8888:
            p.format = PictureFormat::Rgba;
            break;
        case QVideoFrameFormat::Format_ARGB8888:
        case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        case QVideoFrameFormat::Format_XRGB8888:
            p.format = PictureFormat::Argb;
            break;
        case QVideoFrameFormat::Format_ABGR8888:
        case QVideoFrameFormat::Format_XBGR8888:
            p.format = PictureFormat::Abgr;
            break;
        default:
            return std::nullopt;
    }
    const auto format = frame.surfaceFormat();
    switch (format.colorSpace()) {
        case QVideoFrameFormat::ColorSpace_BT709:
            p.matrix = ColorMatrix::Bt709;
            break;
        case QVideoFrameFormat::ColorSpace_BT2020:
            p.matrix = ColorMatrix::Bt2020;
            break;
        default:
            p.matrix = ColorMatrix::Bt601;
            break;
    }
    p.range = format.colorRange() == QVideoFrameFormat::ColorRange_Full ? ColorRange::Full
                                                                        : ColorRange::Limited;
    p.quarter_turns = static_cast<int>(frame.rotationAngle()) / 90;
    p.mirrored = frame.mirrored();
    return p;
}

// The hand-over between the main thread (frames in, images out) and the conversion job.
struct FrameSlot {
    std::mutex mutex;
    QVideoFrame waiting;
    bool has_waiting{false};
    bool converting{false};
    // The newest finished picture, numbered.
    uint64_t produced{0};
    FrameUpdate::Kind kind{FrameUpdate::Kind::None};
    std::shared_ptr<const gui::ImageData> image;
    // The latest seek's target and whether a picture at it has been finished.
    std::optional<double> seek_target;
    bool seek_settled{true};

    void finish(FrameUpdate::Kind k, std::shared_ptr<const gui::ImageData> i, double start) {
        std::lock_guard lock(mutex);
        ++produced;
        kind = k;
        image = std::move(i);
        if (seek_target && (start < 0 || std::abs(start - *seek_target) <= kSeekMatch))
            seek_settled = true;
    }
};

void convert_waiting(const std::shared_ptr<FrameSlot>& slot) {
    for (;;) {
        QVideoFrame frame;
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->has_waiting) {
                slot->converting = false;
                return;
            }
            frame = std::move(slot->waiting);
            slot->waiting = QVideoFrame();
            slot->has_waiting = false;
        }
        const double start =
            frame.startTime() < 0 ? -1.0 : static_cast<double>(frame.startTime()) / 1e6;
        if (!frame.map(QVideoFrame::ReadOnly)) {
            slot->finish(FrameUpdate::Kind::Unsupported, nullptr, start);
            continue;
        }
        auto picture = picture_of(frame);
        auto image = picture ? g_convert(*picture) : nullptr;
        frame.unmap();
        if (image)
            slot->finish(FrameUpdate::Kind::Frame, std::move(image), start);
        else
            slot->finish(FrameUpdate::Kind::Unsupported, nullptr, start);
    }
}

class QtPlatformPlayer final : public PlatformPlayer {
public:
    QtPlatformPlayer(const std::string& path, bool sound) : sound_(sound) {
        if (sound_)
            player_.setAudioOutput(&audio_);
        player_.setVideoOutput(&sink_);
        connections_.push_back(QObject::connect(&sink_, &QVideoSink::videoFrameChanged,
                                                [this](const QVideoFrame& f) { on_frame(f); }));
        connections_.push_back(QObject::connect(&player_, &QMediaPlayer::errorOccurred,
                                                [this](QMediaPlayer::Error, const QString& s) {
                                                    if (!first_error_ && !s.isEmpty())
                                                        first_error_ = s.toStdString();
                                                }));
        connections_.push_back(QObject::connect(
            &player_, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
                // A file that is to stay paused still needs its first picture. Not from inside
                // the status change: the pipeline is still changing state there and fails a play.
                if (s == QMediaPlayer::LoadedMedia)
                    QTimer::singleShot(0, &player_, [this] {
                        if (!had_frame_ && !want_playing_ && !priming_)
                            prime(pending_prime_);
                    });
            }));
        player_.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    ~QtPlatformPlayer() override {
        for (auto& c : connections_)
            QObject::disconnect(c);
        player_.stop();
    }

    ItemStatus status() const override {
        const bool failed = first_error_ || player_.error() != QMediaPlayer::NoError ||
                            player_.mediaStatus() == QMediaPlayer::InvalidMedia;
        // With no audio output a file of sound alone has nothing to play at all, and its stream
        // stops with a data error; what it lacks is a picture, and the player says that.
        if (failed && !sound_ && player_.hasAudio() && !player_.hasVideo())
            return ItemStatus::Ready;
        if (failed)
            return ItemStatus::Failed;
        switch (player_.mediaStatus()) {
            case QMediaPlayer::NoMedia:
            case QMediaPlayer::LoadingMedia:
                return ItemStatus::Loading;
            default:
                return ItemStatus::Ready;
        }
    }
    std::optional<std::string> error_text() const override {
        if (first_error_)
            return first_error_;
        if (!player_.errorString().isEmpty())
            return player_.errorString().toStdString();
        return std::nullopt;
    }
    bool has_video() const override { return player_.hasVideo(); }
    std::optional<double> duration() const override {
        const qint64 ms = player_.duration();
        if (ms <= 0)
            return std::nullopt;
        return static_cast<double>(ms) / 1000.0;
    }
    double current_time() const override {
        if (priming_)
            return prime_target_;
        return static_cast<double>(player_.position()) / 1000.0;
    }
    bool is_playing() const override {
        if (priming_)
            return want_playing_;
        return player_.playbackState() == QMediaPlayer::PlayingState;
    }
    void play() override {
        want_playing_ = true;
        if (priming_)
            end_priming();
        player_.play();
    }
    void pause() override {
        want_playing_ = false;
        // A priming player keeps going until its picture is there; it pauses then.
        if (!priming_)
            player_.pause();
    }
    void seek(double seconds) override {
        {
            std::lock_guard lock(slot_->mutex);
            slot_->seek_target = seconds;
            slot_->seek_settled = false;
        }
        seek_started_ = Clock::now();
        // A stopped player (at the end) shows no picture for a seek; one that is to stay paused
        // primes again.
        if (priming_ || (!want_playing_ && had_frame_ &&
                         player_.playbackState() == QMediaPlayer::StoppedState)) {
            prime(seconds);
            return;
        }
        pending_prime_ = seconds;
        player_.setPosition(to_ms(seconds));
    }
    bool seek_settled() const override {
        std::lock_guard lock(slot_->mutex);
        return slot_->seek_settled || Clock::now() - seek_started_ > kSeekGiveUp;
    }
    void set_volume(float volume) override { audio_.setVolume(volume); }
    bool without_sound() const override { return !sound_; }
    void set_muted(bool muted) override {
        muted_ = muted;
        if (!priming_)
            audio_.setMuted(muted);
    }
    FrameUpdate take_frame() override {
        std::lock_guard lock(slot_->mutex);
        if (slot_->produced == taken_)
            return {};
        taken_ = slot_->produced;
        return {slot_->kind, slot_->image};
    }

private:
    static qint64 to_ms(double seconds) {
        return static_cast<qint64>(std::llround(seconds * 1000));
    }

    void prime(double seconds) {
        ++prime_generation_;
        prime_stop_queued_ = false;
        priming_ = true;
        prime_target_ = seconds;
        audio_.setMuted(true);
        player_.setPosition(to_ms(seconds));
        player_.play();
    }

    void end_priming() {
        ++prime_generation_;
        prime_stop_queued_ = false;
        priming_ = false;
        audio_.setMuted(muted_);
    }

    void on_frame(const QVideoFrame& frame) {
        if (!frame.isValid()) {
            slot_->finish(FrameUpdate::Kind::Cleared, nullptr, -1);
            return;
        }
        had_frame_ = true;
        if (priming_ && !prime_stop_queued_) {
            // The picture is there: stop where the still was wanted and show the picture of
            // exactly that time (a seek of a played file delivers it). Not from inside the frame's
            // delivery, which the decoder waits on: a seek there fails the stream. Until the stop
            // runs the pipeline is still playing, so the player keeps saying it primes: paused, at
            // the wanted time.
            prime_stop_queued_ = true;
            QTimer::singleShot(0, &player_, [this, generation = prime_generation_] {
                if (generation != prime_generation_ || !priming_)
                    return;
                end_priming();
                if (!want_playing_) {
                    player_.pause();
                    player_.setPosition(to_ms(prime_target_));
                }
            });
        }
        bool start = false;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->waiting = frame;
            slot_->has_waiting = true;
            if (!slot_->converting)
                start = slot_->converting = true;
        }
        if (start)
            QThreadPool::globalInstance()->start([slot = slot_] { convert_waiting(slot); });
    }

    // The player goes first when this is destroyed: it refers to the other two.
    QAudioOutput audio_;
    QVideoSink sink_;
    QMediaPlayer player_;
    std::vector<QMetaObject::Connection> connections_;
    std::shared_ptr<FrameSlot> slot_{std::make_shared<FrameSlot>()};
    uint64_t taken_{0};
    std::optional<std::string> first_error_;
    Clock::time_point seek_started_{};
    double prime_target_{0};
    // Where the first priming starts: the latest seek made before it.
    double pending_prime_{0};
    bool priming_{false};
    // A stop for the current priming waits in the event queue; a newer priming or a play
    // outdates it (the generation tells).
    bool prime_stop_queued_{false};
    uint64_t prime_generation_{0};
    bool want_playing_{false};
    bool had_frame_{false};
    bool muted_{false};
    // The file's sound plays through the audio output; without one it is left unplayed.
    bool sound_;
};

}  // namespace

bool audio_output_available() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

PlatformPlayer* open_player(const std::string& path, bool sound) {
    return new QtPlatformPlayer(path, sound);
}

constexpr MediaModule kModule{audio_output_available, open_player};

}  // namespace zephrin::video

extern "C" __attribute__((visibility("default"))) const zephrin::video::MediaModule*
zephrin_media_module(zephrin::video::ConvertPicture convert) {
    zephrin::video::g_convert = convert;
    return &zephrin::video::kModule;
}

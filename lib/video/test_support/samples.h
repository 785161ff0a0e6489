#pragma once

// Video files for tests, made on the spot by GStreamer's command-line tool from its test sources,
// so no media is checked in. Each is written once per test program into a private folder that
// goes away with the program. Header-only, so the application's tests use it too.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zephrin::video::testing {

namespace detail {

struct Folder {
    std::filesystem::path path;
    Folder()
        : path(std::filesystem::temp_directory_path() /
               ("zephrin-video-samples-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline const std::filesystem::path& folder() {
    static const Folder dir;
    return dir.path;
}

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace detail

// Whether gst-launch-1.0 and the elements the samples need are there.
inline bool can_make_samples() {
    static const bool can =
        detail::run("gst-inspect-1.0 jpegenc") && detail::run("gst-inspect-1.0 vp8enc") &&
        detail::run("gst-inspect-1.0 webmmux") && detail::run("gst-inspect-1.0 vorbisenc") &&
        detail::run("gst-inspect-1.0 qtmux") && detail::run("gst-inspect-1.0 avenc_aac") &&
        detail::run("gst-inspect-1.0 videotestsrc") && detail::run("gst-launch-1.0 --version");
    return can;
}

// A QuickTime file: `seconds` at 30 pictures a second of `width` × `height`, showing
// videotestsrc's `pattern` ("smpte", "red", "white" …). Empty on failure. Motion JPEG makes every
// picture a key picture; its samples keep the test source's video range although JPEG files are
// read as full range, so colours come out slightly dim. VP8 pictures depend on earlier ones and
// keep their range.
enum class Codec { MotionJpeg, Vp8 };
inline std::string video_sample(int width, int height, double seconds,
                                const std::string& pattern = "smpte",
                                Codec codec = Codec::MotionJpeg) {
    const int frames = static_cast<int>(seconds * 30 + 0.5);
    const bool vp8 = codec == Codec::Vp8;
    const auto out =
        detail::folder() / (pattern + "-" + std::to_string(width) + "x" + std::to_string(height) +
                            "-" + std::to_string(frames) + (vp8 ? "-vp8" : "") + ".mov");
    if (std::filesystem::exists(out))
        return out.string();
    const std::string command =
        "gst-launch-1.0 -q videotestsrc pattern=" + pattern +
        " num-buffers=" + std::to_string(frames) + " ! video/x-raw,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) + ",framerate=30/1 ! " +
        (vp8 ? "vp8enc deadline=1" : "jpegenc") + " ! qtmux ! filesink location=" + out.string();
    return detail::run(command) ? out.string() : std::string();
}

// An MP4 file with one AAC sound track and no picture.
inline std::string audio_only_sample() {
    const auto out = detail::folder() / "sound-only.mp4";
    if (std::filesystem::exists(out))
        return out.string();
    const std::string command =
        "gst-launch-1.0 -q audiotestsrc num-buffers=40 ! avenc_aac ! mp4mux ! filesink location=" +
        out.string();
    return detail::run(command) ? out.string() : std::string();
}

// A file with pictures and a sound track, `seconds` long: a WebM file of VP8 pictures with
// Vorbis sound, or a QuickTime file of Motion JPEG pictures with AAC sound. What a recording with
// sound is to a player that must open an audio output for it.
enum class Container { WebM, QuickTime };
inline std::string video_with_sound_sample(double seconds, Container container) {
    const int frames = static_cast<int>(seconds * 30 + 0.5);
    const int blocks = static_cast<int>(seconds * 44100 / 1024 + 0.5);
    const bool webm = container == Container::WebM;
    const auto out =
        detail::folder() / ("with-sound-" + std::to_string(frames) + (webm ? ".webm" : ".mov"));
    if (std::filesystem::exists(out))
        return out.string();
    const std::string command = "gst-launch-1.0 -q -e " + std::string(webm ? "webmmux" : "qtmux") +
                                " name=m ! filesink location=" + out.string() +
                                " videotestsrc num-buffers=" + std::to_string(frames) +
                                " ! video/x-raw,width=160,height=120,framerate=30/1 ! " +
                                (webm ? "vp8enc deadline=1" : "jpegenc") +
                                " ! m. audiotestsrc num-buffers=" + std::to_string(blocks) +
                                " ! audioconvert ! " + (webm ? "vorbisenc" : "avenc_aac") + " ! m.";
    return detail::run(command) ? out.string() : std::string();
}

// A file named like a video that holds text.
inline std::string text_named_as_video() {
    const auto out = detail::folder() / "notes.mp4";
    std::ofstream(out) << "not a video\n";
    return out.string();
}

}  // namespace zephrin::video::testing

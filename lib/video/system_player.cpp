// The system's player through its module (media_module.h), loaded on first use. Without the
// module a video cannot be played, which the player reports as it does any file it cannot play.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>

#include "base/log.h"
#include "base/module_loader.h"
#include "gui/platform/qt/qt_application.h"
#include "video/frame_convert.h"
#include "video/media_module.h"
#include "video/platform_player.h"
#include "video/texts.h"

namespace zephrin::video {
namespace {

constexpr const char* kModuleName = "libzephrin_media.so";

// Beside the running executable first (where an installed build keeps it), then where this
// build put it. Main thread only; a module that failed to load is looked for again next time.
const MediaModule* media_module() {
    static const MediaModule* loaded = nullptr;
    if (loaded)
        return loaded;
#ifdef ZEPHRIN_MEDIA_MODULE
    constexpr std::string_view kBuildPath = ZEPHRIN_MEDIA_MODULE;
#else
    constexpr std::string_view kBuildPath;
#endif
    // A module whose entry refuses is closed; the next call looks again.
    OpenedModule module = open_shipped_module(kModuleName, kBuildPath, "zephrin_media_module");
    if (!module.handle)
        return nullptr;
    if ((loaded = reinterpret_cast<ZephrinMediaModuleEntry>(module.symbol)(convert_picture)))
        return loaded;
    ::dlclose(module.handle);
    return nullptr;
}

// Whether sound has anywhere to go; the first time it has not, the log says that videos play
// without sound (once a process: every video would say it again).
bool sound_output_available(const MediaModule& module) {
    static std::atomic<bool> said{false};
    if (module.audio_output_available())
        return true;
    if (!said.exchange(true))
        log::warn("zephrin::video", "{}", text::kNoAudioOutput);
    return false;
}

}  // namespace

bool system_audio_output_available() {
    gui::ensure_qt_application();
    const MediaModule* module = media_module();
    return module && module->audio_output_available();
}

PlatformFactory system_player_factory() {
    return [](const std::string& path) -> Result<std::unique_ptr<PlatformPlayer>> {
        gui::ensure_qt_application();
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return Error(text::kNotMainThread);
        const MediaModule* module = media_module();
        if (!module)
            return Error(text::kCouldNotPlay);
        return std::unique_ptr<PlatformPlayer>(module->open(path, sound_output_available(*module)));
    };
}

void process_platform_events(int milliseconds) {
    gui::ensure_qt_application();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace zephrin::video

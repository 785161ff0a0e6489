#include "gui/platform/qt/qt_text_system.h"

#include <QByteArray>
#include <QRawFont>
#include <map>
#include <mutex>

#include "gui/platform/qt/qt_application.h"

namespace gui {

struct QtTextSystem::Impl {
    mutable std::mutex mutex;
    // One font engine per face and size: resizing a raw font clones its engine, which is too slow
    // to do for every glyph run of every frame. Faces are keyed by their bytes, so two requests
    // of one face share an engine and its glyph cache.
    mutable std::map<std::pair<const uint8_t*, float>, QRawFont> sized;
};

QtTextSystem::QtTextSystem() : impl_(std::make_unique<Impl>()) {
    ensure_qt_application();
}
QtTextSystem::~QtTextSystem() = default;

QRawFont QtTextSystem::raw_font(FontId font, float pixel_size) const {
    FaceBytes face = face_bytes(font);
    if (face.bytes.empty())
        return {};
    std::lock_guard lock(impl_->mutex);
    auto key = std::pair{face.bytes.data(), pixel_size};
    if (auto it = impl_->sized.find(key); it != impl_->sized.end())
        return it->second;
    if (impl_->sized.size() > 512)
        impl_->sized.clear();
    // Qt's engine reads its rendering settings from fontconfig's current configuration as it is
    // made: the settings-only one, unless the font list is built already.
    use_font_settings_without_font_list();
    // The bytes outlive the text system's users, so Qt may read them in place.
    auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(face.bytes.data()),
                                         qsizetype(face.bytes.size()));
    QRawFont raw(bytes, pixel_size, QFont::PreferNoHinting);
    impl_->sized.emplace(key, raw);
    return raw;
}

void load_system_font_configuration() {
    // Qt's font engines ask fontconfig's current configuration for each face's rendering
    // settings: its files (tens of them) parsed, but not the system font list.
    use_font_settings_without_font_list();
}

}  // namespace gui

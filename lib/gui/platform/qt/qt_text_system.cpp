#include "gui/platform/qt/qt_text_system.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "gui/platform/qt/qt_application.h"
#include "gui/text/line_wrapper.h"

namespace gui {
namespace {

// The macOS family names the application asks for, mapped to fontconfig's generic families.
QString system_family(const std::string& family) {
    if (family == ".SystemUIFont" || family == "Helvetica Neue" || family == "system-ui")
        return "sans-serif";
    if (family == "Menlo")
        return "monospace";
    return QString::fromStdString(family);
}

QFont::Style to_qstyle(FontStyle s) {
    switch (s) {
        case FontStyle::Normal:
            return QFont::StyleNormal;
        case FontStyle::Italic:
            return QFont::StyleItalic;
        case FontStyle::Oblique:
            return QFont::StyleOblique;
    }
    return QFont::StyleNormal;
}

QString face_key(const QRawFont& raw) {
    return raw.familyName() + "|" + raw.styleName() + "|" + QString::number(raw.weight()) + "|" +
           QString::number(int(raw.style()));
}

// UTF-8 text decoded the same way everywhere in the framework, with the UTF-16 offset of every
// byte boundary, so that Qt's UTF-16 positions map back exactly.
struct Utf16Text {
    QString text;
    std::vector<uint32_t> u16_to_u8;  // size text.size() + 1
};

Utf16Text to_utf16(std::string_view s) {
    Utf16Text out;
    out.text.reserve(qsizetype(s.size()));
    out.u16_to_u8.reserve(s.size() + 1);
    size_t i = 0;
    while (i < s.size()) {
        size_t start = i;
        char32_t cp = decode_utf8(s, i);
        if (cp >= 0x10000) {
            out.text.append(QChar::highSurrogate(cp));
            out.text.append(QChar::lowSurrogate(cp));
            out.u16_to_u8.push_back(uint32_t(start));
            out.u16_to_u8.push_back(uint32_t(start));
        } else {
            out.text.append(QChar(char16_t(cp)));
            out.u16_to_u8.push_back(uint32_t(start));
        }
    }
    out.u16_to_u8.push_back(uint32_t(s.size()));
    return out;
}

}  // namespace

struct QtTextSystem::Impl {
    struct Entry {
        QFont font;    // requested fonts: the family list; faces: unused
        QRawFont raw;  // the primary face
        bool tabular{false};
    };

    mutable std::recursive_mutex mutex;
    std::vector<Entry> entries;  // FontId = index
    // Sized copies: resizing a raw font clones its font engine, which is too slow to do for every
    // glyph run of every frame.
    mutable std::map<std::pair<FontId, float>, QRawFont> sized;
    std::map<QString, FontId> faces;
    // Requests already resolved; cleared when fonts are added, as families may then resolve
    // differently.
    std::vector<std::pair<Font, FontId>> requested;
    // Layouts measure against a 72 dpi device, so a point size is a pixel size and fractional
    // sizes stay exact.
    QImage device{1, 1, QImage::Format_ARGB32_Premultiplied};

    Impl() {
        device.setDotsPerMeterX(2835);
        device.setDotsPerMeterY(2835);
    }

    QFont font_at(FontId id, float size) const {
        QFont f = entries.at(id).font;
        f.setPointSizeF(size);
        return f;
    }

    QRawFont sized_font(FontId id, float size) const {
        auto key = std::pair{id, size};
        if (auto it = sized.find(key); it != sized.end())
            return it->second;
        if (sized.size() > 512)
            sized.clear();
        QRawFont raw = entries.at(id).raw;
        raw.setPixelSize(size);
        sized.emplace(key, raw);
        return raw;
    }

    FontId face_id(const QRawFont& raw) {
        QString key = face_key(raw);
        auto it = faces.find(key);
        if (it != faces.end())
            return it->second;
        FontId id = FontId(entries.size());
        Entry e;
        e.font = QFont(raw.familyName());
        e.raw = raw;
        entries.push_back(e);
        faces.emplace(key, id);
        return id;
    }
};

QtTextSystem::QtTextSystem() : impl_(std::make_unique<Impl>()) {
    ensure_qt_application();
}
QtTextSystem::~QtTextSystem() = default;

zephrin::Result<void> QtTextSystem::add_fonts(const std::vector<std::span<const uint8_t>>& fonts) {
    std::lock_guard lock(impl_->mutex);
    impl_->requested.clear();
    for (size_t i = 0; i < fonts.size(); ++i) {
        auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(fonts[i].data()),
                                             qsizetype(fonts[i].size()));
        if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
            return zephrin::Error("font " + std::to_string(i + 1) + " of " +
                                  std::to_string(fonts.size()) + " is not a usable font file");
    }
    return {};
}

std::vector<std::string> QtTextSystem::all_font_families() const {
    std::vector<std::string> out;
    for (const auto& f : QFontDatabase::families())
        out.push_back(f.toStdString());
    return out;
}

FontId QtTextSystem::font_id(const Font& font) {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [f, id] : impl_->requested)
        if (f == font)
            return id;
    QStringList families{system_family(font.family)};
    for (const auto& f : font.fallbacks)
        families << system_family(f);
    QFont q;
    q.setFamilies(families);
    q.setWeight(QFont::Weight(int(font.weight)));
    q.setStyle(to_qstyle(font.style));
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferAntialias);
    if (families.front() == "monospace")
        q.setStyleHint(QFont::Monospace);
    q.setPointSizeF(16);
    Impl::Entry e;
    e.font = q;
    e.raw = QRawFont::fromFont(QFont(q, &impl_->device));
    e.tabular =
        std::find(font.features.begin(), font.features.end(), "tnum") != font.features.end();
    impl_->entries.push_back(e);
    FontId id = FontId(impl_->entries.size() - 1);
    impl_->requested.emplace_back(font, id);
    return id;
}

QRawFont QtTextSystem::raw_font(FontId font, float pixel_size) const {
    std::lock_guard lock(impl_->mutex);
    if (font >= impl_->entries.size())
        return {};
    return impl_->sized_font(font, pixel_size);
}

FontMetrics QtTextSystem::font_metrics(FontId font, float font_size) {
    QRawFont raw = raw_font(font, font_size);
    FontMetrics m;
    if (!raw.isValid())
        return m;
    m.ascent = float(raw.ascent());
    m.descent = float(raw.descent());
    m.line_gap = float(raw.leading());
    m.underline_position = float(raw.underlinePosition());
    m.underline_thickness = std::max(1.f, float(raw.lineThickness()));
    auto glyphs = raw.glyphIndexesForString("M");
    if (!glyphs.isEmpty())
        m.m_advance = float(raw.advancesForGlyphIndexes(glyphs).value(0).x());
    return m;
}

float QtTextSystem::advance(FontId font, float font_size, char32_t ch) {
    std::lock_guard lock(impl_->mutex);
    if (font >= impl_->entries.size())
        return 0;
    QRawFont raw = impl_->sized_font(font, font_size);
    QString s;
    if (ch >= 0x10000) {
        s.append(QChar::highSurrogate(ch));
        s.append(QChar::lowSurrogate(ch));
    } else {
        s.append(QChar(char16_t(ch)));
    }
    if (raw.supportsCharacter(ch)) {
        auto glyphs = raw.glyphIndexesForString(s);
        if (!glyphs.isEmpty())
            return float(raw.advancesForGlyphIndexes(glyphs).value(0).x());
    }
    // Missing from the face: measure with the fallback Qt would draw it in.
    return float(
        QFontMetricsF(impl_->font_at(font, font_size), &impl_->device).horizontalAdvance(s));
}

LineLayout QtTextSystem::layout_line(std::string_view text, float font_size,
                                     std::span<const FontRun> runs,
                                     std::optional<float> forced_advance) {
    std::lock_guard lock(impl_->mutex);
    auto& d = *impl_;
    LineLayout out;
    out.font_size = font_size;
    out.len = text.size();
    if (runs.empty())
        return out;

    // Line metrics come from the requested fonts, so a line's height never jumps when a fallback
    // face happens to be taller.
    for (const auto& run : runs) {
        if (run.font >= d.entries.size())
            continue;
        QRawFont raw = d.sized_font(run.font, font_size);
        out.ascent = std::max(out.ascent, float(raw.ascent()));
        out.descent = std::max(out.descent, float(raw.descent()));
    }
    if (text.empty())
        return out;

    Utf16Text u = to_utf16(text);
    std::vector<uint32_t> u8_to_u16(text.size() + 1, 0);
    for (size_t k = u.u16_to_u8.size(); k-- > 0;)
        u8_to_u16[u.u16_to_u8[k]] = uint32_t(k);

    // Which run (and so which font) covers each byte.
    auto run_at = [&](size_t byte) -> const FontRun& {
        size_t end = 0;
        for (const auto& r : runs) {
            end += r.len;
            if (byte < end)
                return r;
        }
        return runs.back();
    };

    QTextLayout layout(u.text, d.font_at(runs.front().font, font_size), &d.device);
    QList<QTextLayout::FormatRange> formats;
    size_t start = 0;
    for (size_t k = 0; k < runs.size() && start < text.size(); ++k) {
        size_t end =
            k + 1 == runs.size() ? text.size() : std::min(text.size(), start + runs[k].len);
        if (end > start && runs[k].font < d.entries.size()) {
            QTextLayout::FormatRange range;
            range.start = int(u8_to_u16[start]);
            range.length = int(u8_to_u16[end]) - range.start;
            range.format.setFont(d.font_at(runs[k].font, font_size));
            formats.push_back(range);
        }
        start = end;
    }
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    // The interface reads left to right; saying so spares Qt a scan of the text per cursor query.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return out;
    }
    line.setLineWidth(1e9);
    layout.endLayout();

    // Character (grapheme) boundaries with their x. Glyphs are attributed to the boundary at or
    // left of their own x, which is the text they start.
    struct Boundary {
        int u16;
        float x;
    };
    std::vector<Boundary> boundaries;
    int n = int(u.text.size());
    for (int pos = 0; pos < n;) {
        boundaries.push_back({pos, float(line.cursorToX(pos))});
        int next = layout.nextCursorPosition(pos);
        if (next <= pos)
            break;
        pos = next;
    }
    float natural_end = float(line.cursorToX(n));

    // Adjusted boundary positions: forced cells for terminals, equal digit widths for "tnum".
    std::vector<float> new_x(boundaries.size() + 1);
    bool adjusted = forced_advance.has_value();
    std::map<FontId, float> digit_width;
    auto tabular_width = [&](FontId id) {
        auto it = digit_width.find(id);
        if (it != digit_width.end())
            return it->second;
        QRawFont raw = d.sized_font(id, font_size);
        float w = 0;
        auto glyphs = raw.glyphIndexesForString("0123456789");
        for (auto a : raw.advancesForGlyphIndexes(glyphs))
            w = std::max(w, float(a.x()));
        digit_width.emplace(id, w);
        return w;
    };
    float x = 0;
    for (size_t k = 0; k < boundaries.size(); ++k) {
        new_x[k] = x;
        float natural =
            (k + 1 < boundaries.size() ? boundaries[k + 1].x : natural_end) - boundaries[k].x;
        size_t byte = u.u16_to_u8[boundaries[k].u16];
        const FontRun& run = run_at(byte);
        float advance = natural;
        if (forced_advance) {
            advance = *forced_advance;
        } else if (run.font < d.entries.size() && d.entries[run.font].tabular &&
                   text[byte] >= '0' && text[byte] <= '9') {
            advance = tabular_width(run.font);
            adjusted = true;
        }
        x += advance;
    }
    new_x[boundaries.size()] = x;
    out.width = adjusted ? x : natural_end;

    for (const QGlyphRun& glyph_run : line.glyphRuns()) {
        ShapedRun run;
        run.font = d.face_id(glyph_run.rawFont());
        auto ids = glyph_run.glyphIndexes();
        auto positions = glyph_run.positions();
        run.glyphs.reserve(size_t(ids.size()));
        for (qsizetype g = 0; g < ids.size(); ++g) {
            float gx = float(positions[g].x());
            auto it = std::upper_bound(boundaries.begin(), boundaries.end(), gx + 0.01f,
                                       [](float v, const Boundary& b) { return v < b.x; });
            size_t k = it == boundaries.begin() ? 0 : size_t(it - boundaries.begin()) - 1;
            if (boundaries.empty())
                continue;
            float offset = gx - boundaries[k].x;
            run.glyphs.push_back(
                {ids[g], adjusted ? new_x[k] + offset : gx, u.u16_to_u8[boundaries[k].u16]});
        }
        std::sort(run.glyphs.begin(), run.glyphs.end(),
                  [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.x < b.x; });
        if (!run.glyphs.empty())
            out.runs.push_back(std::move(run));
    }
    return out;
}

}  // namespace gui

#include "platform/engine/GlyphTable.h"

#include "platform/engine/FaceFiles.h"
#include "platform/engine/Fonts.h"

#include "platform/data/Gbk.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

namespace orv {

GlyphTable::GlyphTable(const QFont& font)
    : font_(font), raw_((RequireLookupRoom(), QRawFont::fromFont(font))),
      fallbacks_(std::size_t(kFallbackFamilies.size())), faults_(std::size_t(kFallbackFamilies.size())),
      widths_(std::size_t(kFallbackFamilies.size()) + 1)
{
    RequireLoaded(raw_);
}

bool GlyphTable::Plain(char32_t c)
{
    return (c >= 0x20 && c <= 0x7E)        // printable ASCII
           || (c >= 0x3000 && c <= 0x3029) // CJK symbols and punctuation, up to the tone marks
           || (c >= 0x3030 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) // CJK unified ideographs extension A
           || (c >= 0x4E00 && c <= 0x9FFF)                                 // CJK unified ideographs
           || (c >= 0xFF01 && c <= 0xFF5E);                                // full-width forms
}

bool GlyphTable::IsIgnorable(char32_t c)
{
    // Unicode's Default_Ignorable_Code_Point, as ranges.
    static constexpr char32_t kRanges[][2] = {
        {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    if (c < 0xAD)
        return false;
    for (const auto& r : kRanges) {
        if (c < r[0])
            return false;
        if (c <= r[1])
            return true;
    }
    return false;
}

const QRawFont& GlyphTable::Raw(std::uint8_t face) const
{
    if (face == 0)
        return raw_;
    std::optional<QRawFont>& raw = fallbacks_[face - 1];
    if (!raw) {
        // A face that failed for want of memory must not leave its
        // characters to the next face or the replacement character.
        RequireLookupRoom();
        QRawFont made = QRawFont::fromFont(MakeFallbackFont(kFallbackFamilies[face - 1], font_));
        RequireLoaded(made);
        faults_[face - 1] = KnownFaceFault(kFallbackFamilies[face - 1], made);
        raw = std::move(made);
    }
    return *raw;
}

bool GlyphTable::Has(std::uint8_t face, char32_t c, quint32& index, float& advance) const
{
    const QRawFont& raw = Raw(face);
    if (!raw.isValid())
        return false;
    // The face must really be the one asked for: a missing fallback face must
    // not let another installed face stand in for it.
    if (face > 0 && raw.familyName() != kFallbackFamilies[face - 1])
        return false;
    QChar units[2];
    int count = 1;
    if (c > 0xFFFF) {
        units[0] = QChar::highSurrogate(c);
        units[1] = QChar::lowSurrogate(c);
        count = 2;
    } else {
        units[0] = QChar(char16_t(c));
    }
    quint32 indexes[2] = {0, 0};
    int glyphs = 2;
    if (!raw.glyphIndexesForChars(units, count, indexes, &glyphs) || glyphs != 1 || indexes[0] == 0)
        return false;
    index = indexes[0];
    advance = AdvanceOf(face, index);
    return advance >= 0;
}

float GlyphTable::AdvanceOf(std::uint8_t face, quint32 index) const
{
    FaceWidths& w = widths_[face];
    if (!w.read) {
        w.read = true;
        const QRawFont& raw = Raw(face);
        const QByteArray head = raw.fontTable("head");
        const QByteArray hhea = raw.fontTable("hhea");
        w.hmtx = raw.fontTable("hmtx");
        if (head.size() >= 54 && hhea.size() >= 36) {
            const qint64 unitsPerEm = qFromBigEndian<quint16>(head.constData() + 18);
            w.longMetrics = qFromBigEndian<quint16>(hhea.constData() + 34);
            // As the font library scales an unhinted face: the pixel size in
            // 1/64 over the units per em, in 16.16, rounded.
            const auto ppem64 = qint64(raw.pixelSize() * 64);
            if (unitsPerEm > 0 && w.longMetrics > 0 && w.hmtx.size() >= qsizetype(w.longMetrics) * 4 &&
                double(ppem64) == raw.pixelSize() * 64)
                w.scale = ((ppem64 << 16) + unitsPerEm / 2) / unitsPerEm;
        }
    }
    if (w.scale == 0) {
        QPointF a;
        return Raw(face).advancesForGlyphIndexes(&index, &a, 1) ? float(a.x()) : -1;
    }
    const quint32 entry = std::min(index, w.longMetrics - 1);
    const qint64 units = qFromBigEndian<quint16>(w.hmtx.constData() + 4 * qsizetype(entry));
    // The linear advance in 16.16 pixels, rounded, then cut to 1/64 pixel as
    // the engine gives it.
    const qint64 linear = (units * w.scale + 32) / 64;
    return float(double(linear >> 10) / 64);
}

bool GlyphTable::Inked(std::uint8_t face, quint32 index, char32_t c) const
{
    // Letters (ideographs), digits, punctuation and symbols (the
    // replacement character) always have ink; spaces, marks and private
    // characters of a face may rightly have none.
    const uint u = uint(c);
    if (!QChar::isLetterOrNumber(u) && !QChar::isPunct(u) && !QChar::isSymbol(u))
        return true;
    return !Raw(face).pathForGlyph(index).isEmpty();
}

void GlyphTable::CannotDraw(std::uint8_t face, char32_t c) const
{
    const QString& family = kFallbackFamilies[face - 1];
    const std::string& fault =
        faults_[face - 1] ? *faults_[face - 1] : FaceFileOf(family) + " cannot give the glyph it has for it";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    FaceUnusable(family, fault + " (" + code + ")");
}

bool GlyphTable::Find(char32_t c, Glyph& g) const
{
    g.shown = c;
    // Characters beyond U+FFFF always come from a fallback face.
    if (c <= 0xFFFF && Has(0, c, g.index, g.advance)) {
        g.plain = Plain(c);
        if (!g.plain)
            g.index = 0; // shaped
        return true;
    }
    // The first fallback face that may have c but cannot give it, if any.
    // What a damaged face or another face under its name says it has is
    // no guide to what the face has: it may have any character.
    std::uint8_t failed = 0;
    for (std::uint8_t face = 1; face <= fallbacks_.size(); ++face) {
        if (Raw(face), faults_[face - 1]) {
            failed = failed ? failed : face;
            continue;
        }
        if (Has(face, c, g.index, g.advance)) {
            if (!Inked(face, g.index, c)) {
                failed = failed ? failed : face;
                continue;
            }
            g.face = face;
            g.plain = true;
            return true;
        }
    }
    if (failed)
        CannotDraw(failed, c);
    return false;
}

const GlyphTable::Glyph& GlyphTable::Lookup(char32_t c)
{
    Glyph* slot;
    if (c <= 0xFFFF) {
        std::unique_ptr<Glyph[]>& block = bmpBlocks_[c >> 8];
        if (!block)
            block = std::make_unique<Glyph[]>(256);
        slot = &block[c & 0xFF];
    } else {
        slot = &beyondBmp_[c];
    }
    if (slot->advance < 0) {
        Glyph g;
        if (IsControl(c)) {
            // A control character in a field has no glyph: shaped, it would be
            // drawn as the face's missing-glyph box, which an archive's PDF may
            // not show. It keeps the room the layout measures for it (the
            // missing glyph's advance, which in the statement's face is a
            // blank's) and draws nothing.
            g = Glyph{};
            g.shown = c;
            g.plain = true;
            g.blank = true;
            g.advance = float(QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' ')));
        } else if (IsIgnorable(c)) {
            // Takes no room either, as where shaping hides it.
            g = Glyph{};
            g.shown = c;
            g.plain = true;
            g.blank = true;
        } else if (!Find(c, g)) {
            if (c != u'\t' && c != kReplacementChar) {
                // No face has it: the replacement character shows it.
                g = Lookup(kReplacementChar);
            } else {
                // A tab, or no face at all: shaped, as it always was.
                g = Glyph{};
                g.shown = c;
            }
        }
        g.advance = std::max(0.0f, g.advance);
        *slot = g;
    }
    return *slot;
}

double GlyphTable::Append(const QString& text, QPointF origin, std::vector<PlacedGlyph>& out)
{
    const std::size_t from = out.size();
    double x = origin.x();
    bool shaped = false;
    ForEachCharacter(text, [&](char32_t c, int) {
        if (shaped)
            return;
        const Glyph& g = Lookup(c);
        if (!g.plain) {
            shaped = true;
            return;
        }
        if (g.blank) {
            x += g.advance;
            return;
        }
        out.push_back(PlacedGlyph{g.face, g.index, g.shown, QPointF(x, origin.y())});
        x += g.advance;
    });
    if (shaped) {
        out.resize(from);
        return -1;
    }
    return x - origin.x();
}

} // namespace orv

#include "platform/engine/DrawnGlyphs.h"

#include <QtEndian>

namespace orv {

void DrawnGlyphs::Drawn(const QRawFont& face, const quint32* glyphs, const char32_t* chars, qsizetype count,
                        bool standIn)
{
    const QString family = face.familyName();
    Face* f = nullptr;
    for (Face& known : faces_) {
        if (known.family == family && known.standIn == standIn) {
            f = &known;
            break;
        }
    }
    if (!f) {
        f = &faces_.emplace_back();
        f->family = family;
        f->postscriptName = PostScriptName(face);
        if (standIn)
            f->head = face.fontTable("head");
        f->standIn = standIn;
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (f->seen.insert(glyphs[i]).second) {
            f->glyphs.push_back(glyphs[i]);
            f->chars.push_back(chars[i]);
        }
    }
}

QByteArray PostScriptName(const QRawFont& face)
{
    // The 'name' table: format, count, string offset, then records of
    // platform, encoding, language, name id, length, offset (all 16 bits).
    const QByteArray table = face.fontTable("name");
    const auto u16 = [&](qsizetype at) {
        return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : quint16(0);
    };
    const int count = u16(2);
    const qsizetype strings = u16(4);
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size() || u16(record + 6) != 6)
            continue;
        const quint16 platform = u16(record);
        const qsizetype length = u16(record + 8);
        const qsizetype at = strings + u16(record + 10);
        if (at + length > table.size())
            continue;
        const QByteArray raw = table.mid(at, length);
        if (platform == 1)
            return raw; // Macintosh: one byte a character
        if (platform == 3 || platform == 0) {
            QByteArray name;
            for (qsizetype k = 1; k < raw.size(); k += 2)
                name.append(raw.at(k)); // UTF-16BE of an ASCII name
            return name;
        }
    }
    return {};
}

} // namespace orv

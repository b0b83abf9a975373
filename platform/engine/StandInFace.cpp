#include "platform/engine/StandInFace.h"

#include <QFontDatabase>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/engine/DrawnGlyphs.h"
#include "platform/engine/Fonts.h"

namespace orv {

namespace {

void Put16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void Put32(QByteArray& out, quint32 v)
{
    Put16(out, quint16(v >> 16));
    Put16(out, quint16(v & 0xFFFF));
}

quint16 Get16(const QByteArray& table, qsizetype at)
{
    return at + 2 <= table.size() ? qFromBigEndian<quint16>(table.constData() + at) : 0;
}

void Set16(QByteArray& table, qsizetype at, quint16 v) { qToBigEndian(v, table.data() + at); }

// A name table of Windows Unicode records (what FreeType and fontconfig read).
QByteArray NameTable(const std::vector<std::pair<quint16, QString>>& names)
{
    QByteArray strings;
    QByteArray table;
    Put16(table, 0);
    Put16(table, quint16(names.size()));
    Put16(table, quint16(6 + 12 * names.size()));
    for (const auto& [id, text] : names) {
        QByteArray utf16;
        for (QChar c : text)
            Put16(utf16, c.unicode());
        Put16(table, 3);      // Windows
        Put16(table, 1);      // Unicode BMP
        Put16(table, 0x0409); // English (United States)
        Put16(table, id);
        Put16(table, quint16(utf16.size()));
        Put16(table, quint16(strings.size()));
        strings += utf16;
    }
    return table + strings;
}

// The sfnt file of `tables` (tag, data), sorted by tag.
QByteArray Sfnt(std::vector<std::pair<QByteArray, QByteArray>> tables)
{
    std::sort(tables.begin(), tables.end());
    const quint16 count = quint16(tables.size());
    quint16 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray out;
    Put32(out, 0x00010000);
    Put16(out, count);
    Put16(out, quint16(power * 16));
    Put16(out, log);
    Put16(out, quint16(count * 16 - power * 16));
    quint32 offset = 12 + 16 * quint32(count);
    QByteArray body;
    for (const auto& [tag, data] : tables) {
        quint32 sum = 0;
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += qFromBigEndian<quint32>(padded.constData() + i);
        out.append(tag);
        Put32(out, sum);
        Put32(out, offset);
        Put32(out, quint32(data.size()));
        offset += quint32(padded.size());
        body += padded;
    }
    return out + body;
}

// The family a stand-in is registered under: one of its own per face.
QString StandInFamily(const QByteArray& postscriptName)
{
    return QStringLiteral("Orvane stand-in ") + QString::fromLatin1(postscriptName);
}

// The families registered so far, by real PostScript name ("" when the face
// could not be stood in for), shared by every thread.
std::mutex registeredLock;
std::map<QByteArray, QString> registered;

QString Registered(const QRawFont& real, const QByteArray& postscriptName)
{
    const std::lock_guard<std::mutex> lock(registeredLock);
    const auto known = registered.find(postscriptName);
    if (known != registered.end())
        return known->second;
    QString family;
    const QByteArray data = StandInFontData(real);
    if (!data.isEmpty()) {
        const int id = QFontDatabase::addApplicationFontFromData(data);
        if (id >= 0 && QFontDatabase::applicationFontFamilies(id) == QStringList{StandInFamily(postscriptName)})
            family = StandInFamily(postscriptName);
    }
    registered.emplace(postscriptName, family);
    return family;
}

} // namespace

QByteArray StandInName(const QByteArray& postscriptName)
{
    return postscriptName.isEmpty() ? QByteArray() : "OrvaneStandIn-" + postscriptName;
}

QByteArray StandInFontData(const QRawFont& real)
{
    const QByteArray postscriptName = PostScriptName(real);
    QByteArray head = real.fontTable("head");
    const QByteArray hhea = real.fontTable("hhea");
    const QByteArray maxp = real.fontTable("maxp");
    const QByteArray hmtx = real.fontTable("hmtx");
    QByteArray post = real.fontTable("post");
    const QByteArray os2 = real.fontTable("OS/2");
    const quint16 glyphs = Get16(maxp, 4);
    // Only a TrueType face (outlines in 'glyf', which a version 1.0 'maxp'
    // says) is stood in for: the pass embeds the real face's own glyph data
    // as a TrueType font program.
    if (postscriptName.isEmpty() || head.size() < 54 || hhea.size() < 36 || maxp.size() < 32 || Get16(maxp, 0) != 1 ||
        glyphs == 0 || hmtx.isEmpty() || post.size() < 32)
        return {};
    Set16(head, 8, 0); // checksum adjustment: not kept
    Set16(head, 10, 0);
    Set16(head, 50, 0); // short glyph offsets: every glyph empty
    post.truncate(32);
    Set16(post, 0, 3); // version 3: no glyph names
    Set16(post, 2, 0);
    const QString family = StandInFamily(postscriptName);
    const QString style = real.styleName().isEmpty() ? QStringLiteral("Regular") : real.styleName();
    std::vector<std::pair<QByteArray, QByteArray>> tables = {
        {"head", head},
        {"hhea", hhea},
        {"maxp", maxp},
        {"hmtx", hmtx},
        {"post", post},
        {"loca", QByteArray((qsizetype(glyphs) + 1) * 2, '\0')},
        {"glyf", QByteArray(4, '\0')},
        {"name", NameTable({{1, family},
                            {2, style},
                            {4, family + QLatin1Char(' ') + style},
                            {6, QString::fromLatin1(StandInName(postscriptName))}})},
    };
    if (!os2.isEmpty())
        tables.emplace_back("OS/2", os2);
    return Sfnt(std::move(tables));
}

const QRawFont* StandInFace(const QRawFont& real, const QFont& like)
{
    // By real face (the program's faces are families of their own), size,
    // weight and style; nullptr when none could be made.
    using Key = std::tuple<QString, qreal, int, bool>;
    // Kept to the end of the process, never destroyed: a raw font let go
    // after the application object (at exit) would free its font engine
    // after Qt's own font data.
    thread_local auto& faces = *new std::map<Key, std::unique_ptr<QRawFont>>;
    const Key key{real.familyName(), real.pixelSize(), like.weight(), like.italic()};
    const auto known = faces.find(key);
    if (known != faces.end())
        return known->second.get();
    const QByteArray postscriptName = PostScriptName(real);
    std::unique_ptr<QRawFont> made;
    const qreal size = real.pixelSize();
    const QString family =
        postscriptName.isEmpty() || size != qRound(size) ? QString() : Registered(real, postscriptName);
    if (!family.isEmpty()) {
        QFont font = like;
        font.setFamilies({});
        font.setFamily(family);
        font.setPixelSize(qRound(size));
        RequireLookupRoom();
        QRawFont raw = QRawFont::fromFont(font);
        RequireLoaded(raw);
        // The font database must have given the stand-in itself, at the real size.
        if (raw.isValid() && raw.familyName() == family && raw.pixelSize() == size)
            made = std::make_unique<QRawFont>(raw);
    }
    return faces.emplace(key, std::move(made)).first->second.get();
}

} // namespace orv

#include "platform/pdf/PdfFonts.h"

#include <QtEndian>
#include <algorithm>

#include "platform/data/Errors.h"
#include "platform/pdf/FaceSubset.h"
#include "platform/pdf/PdfOutput.h"

namespace orv {

namespace {

// The PostScript name of a face, from its 'name' table (records of platform,
// encoding, language, name id, length, offset, all 16 bits).
QByteArray PostScriptName(const QByteArray& table)
{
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

// A name as a PDF name's characters: letters, digits and a few marks; anything else '_'.
QByteArray NameChars(const QByteArray& name)
{
    QByteArray out = name;
    for (char& c : out) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            c = '_';
    }
    return out.isEmpty() ? QByteArray("Font") : out;
}

// Appends `value` as four hexadecimal digits.
void AppendHex16(QByteArray& out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    const char hex[4] = {digits[(value >> 12) & 15], digits[(value >> 8) & 15], digits[(value >> 4) & 15],
                         digits[value & 15]};
    out.append(hex, 4);
}

// The ToUnicode map: character id i + 1 shows shows[i]. Built in one buffer:
// a statement's faces draw hundreds of characters, and an entry made of
// temporaries cost more than the rest of the font's objects.
QByteArray ToUnicodeMap(const std::vector<char32_t>& shows)
{
    QByteArray map = "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n";
    map.reserve(map.size() + qsizetype(shows.size()) * 20 + 256);
    std::size_t i = 0;
    const auto shown = [&](std::size_t at) { return at < shows.size() && shows[at] != 0; };
    while (i < shows.size()) {
        // A CMap's block holds at most 100 entries.
        std::size_t end = i, inBlock = 0;
        for (; end < shows.size() && inBlock < 100; ++end)
            inBlock += shown(end) ? 1 : 0;
        if (inBlock > 0) {
            map += QByteArray::number(qsizetype(inBlock));
            map += " beginbfchar\n";
            for (; i < end; ++i) {
                if (!shown(i))
                    continue;
                const char32_t c = shows[i];
                map += '<';
                AppendHex16(map, unsigned(i + 1));
                map += "> <";
                if (c > 0xFFFF) {
                    AppendHex16(map, QChar::highSurrogate(c));
                    AppendHex16(map, QChar::lowSurrogate(c));
                } else {
                    AppendHex16(map, unsigned(c));
                }
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        i = end;
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

// Six capital letters that tell this subset from another of the same face.
QByteArray SubsetTag(const QByteArray& name, const std::vector<quint32>& glyphs)
{
    quint64 hash = 1469598103934665603ull; // FNV-1a
    const auto mix = [&](quint64 value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    for (const char c : name)
        mix(quint8(c));
    for (const quint32 g : glyphs)
        mix(g);
    QByteArray tag(6, 'A');
    for (char& c : tag) {
        c = char('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

} // namespace

struct PdfFonts::Face {
    QByteArray postscriptName;
    QByteArray head;
    QByteArray hmtx;
    unsigned longMetrics = 0;
    double unitsPerEm = 0;
    std::vector<quint16> cidOf;  // by glyph number; 0: not drawn yet
    std::vector<quint32> glyphs; // by character id - 1
    std::vector<char32_t> shows; // by character id - 1
};

PdfFonts::PdfFonts() = default;
PdfFonts::~PdfFonts() = default;

int PdfFonts::FontOf(const QRawFont& face)
{
    // The same face may come at several sizes and weights: one font for all.
    const QString key = face.familyName() + QLatin1Char('\n') + face.styleName();
    for (const Known& known : known_) {
        if (known.key == key)
            return known.font;
    }
    const QByteArray head = face.fontTable("head");
    const QByteArray name = PostScriptName(face.fontTable("name"));
    int font = -1;
    for (std::size_t i = 0; i < faces_.size() && font < 0; ++i) {
        if (faces_[i]->postscriptName == name && faces_[i]->head == head)
            font = int(i);
    }
    if (font < 0) {
        auto made = std::make_unique<Face>();
        made->postscriptName = name;
        made->head = head;
        made->hmtx = face.fontTable("hmtx");
        const QByteArray hhea = face.fontTable("hhea");
        if (head.size() >= 54 && hhea.size() >= 36) {
            made->unitsPerEm = qFromBigEndian<quint16>(head.constData() + 18);
            made->longMetrics = qFromBigEndian<quint16>(hhea.constData() + 34);
        }
        if (name.isEmpty() || made->unitsPerEm <= 0 || made->longMetrics == 0 ||
            made->hmtx.size() < qsizetype(made->longMetrics) * 4)
            throw FontError("Cannot embed the font " + face.familyName().toStdString() +
                            ": its name or metrics cannot be read");
        faces_.push_back(std::move(made));
        font = int(faces_.size()) - 1;
    }
    known_.push_back(Known{key, font});
    return font;
}

quint16 PdfFonts::Cid(int font, quint32 glyph, char32_t shows)
{
    Face& f = *faces_[std::size_t(font)];
    if (glyph >= f.cidOf.size())
        f.cidOf.resize(std::max<std::size_t>(glyph + 1, f.cidOf.size() * 2), 0);
    quint16& cid = f.cidOf[glyph];
    if (cid == 0) {
        f.glyphs.push_back(glyph);
        f.shows.push_back(shows);
        cid = quint16(f.glyphs.size());
    } else if (f.shows[cid - 1] == 0) {
        f.shows[cid - 1] = shows;
    }
    return cid;
}

double PdfFonts::Advance(int font, quint32 glyph, double pixelSize) const
{
    const Face& f = *faces_[std::size_t(font)];
    const quint32 entry = std::min<quint32>(glyph, f.longMetrics - 1);
    return qFromBigEndian<quint16>(f.hmtx.constData() + 4 * qsizetype(entry)) * pixelSize / f.unitsPerEm;
}

std::vector<int> PdfFonts::Write(PdfOutput& out) const
{
    std::vector<int> numbers;
    for (const auto& face : faces_) {
        const Face& f = *face;
        const FaceSubset subset = SubsetFace(f.postscriptName, f.head, f.glyphs, f.shows);
        const QByteArray name = SubsetTag(f.postscriptName, f.glyphs) + '+' + NameChars(f.postscriptName);
        const int type0 = out.Reserve(), cidFont = out.Reserve(), descriptor = out.Reserve(), program = out.Reserve(),
                  cidSet = out.Reserve(), cidToGid = out.Reserve(), toUnicode = out.Reserve();
        numbers.push_back(type0);
        const auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };

        QByteArray widths = "[1 [";
        for (const double advance : subset.advances) {
            AppendNumber(widths, advance);
            widths += ' ';
        }
        widths += "]]";
        out.Object(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                              " /Encoding /Identity-H /DescendantFonts [" + ref(cidFont) + "] /ToUnicode " +
                              ref(toUnicode) + " >>");
        out.Object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                " /FontDescriptor " +
                                ref(descriptor) + " /W " + widths + " /CIDToGIDMap " + ref(cidToGid) + " >>");
        QByteArray metrics = " /FontBBox [";
        for (const double v : subset.box) {
            AppendNumber(metrics, v);
            metrics += ' ';
        }
        metrics += "] /Ascent ";
        AppendNumber(metrics, subset.ascent);
        metrics += " /Descent ";
        AppendNumber(metrics, subset.descent);
        metrics += " /CapHeight ";
        AppendNumber(metrics, subset.capHeight);
        out.Object(descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /ItalicAngle 0 /StemV 80" +
                                   metrics + " /FontFile2 " + ref(program) + " /CIDSet " + ref(cidSet) + " >>");
        out.DeflatedStream(program, " /Length1 " + QByteArray::number(subset.program.size()), subset.program);
        // Character ids 0 to n, all used.
        const std::size_t ids = f.glyphs.size() + 1;
        QByteArray bits(qsizetype((ids + 7) / 8), '\0');
        for (std::size_t i = 0; i < ids; ++i)
            bits[qsizetype(i / 8)] = char(bits[qsizetype(i / 8)] | (0x80 >> (i % 8)));
        out.DeflatedStream(cidSet, {}, bits);
        QByteArray map(qsizetype(ids) * 2, '\0');
        for (std::size_t i = 0; i < subset.newGlyphs.size(); ++i)
            qToBigEndian<quint16>(subset.newGlyphs[i], map.data() + 2 * (i + 1));
        out.DeflatedStream(cidToGid, {}, map);
        out.DeflatedStream(toUnicode, {}, ToUnicodeMap(f.shows));
    }
    return numbers;
}

} // namespace orv

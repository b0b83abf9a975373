/*
 * Adds entries for characters beyond U+FFFF to the ToUnicode maps in a finished PDF.
 * CompleteToUnicode picks the faces that drew such characters, finds their fonts through the
 * cross-reference table and collects a longer map object for each match. It then splices these
 * into a copy and corrects the offsets in the table and after startxref. Until that copy is
 * complete, whatever does not fit makes it skip the font or return the input unchanged.
 */
#include "platform/engine/PdfToUnicode.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace orv {

namespace {

// Bytes [from, from + n) of a view, clamped to it (n < 0: to its end).
QByteArrayView Mid(QByteArrayView v, qsizetype from, qsizetype n = -1)
{
    // sliced() demands a range inside the view, hence the clamping: from 8 with n 5 in a view of
    // 10 bytes gives the last 2.
    from = std::clamp<qsizetype>(from, 0, v.size());
    if (n < 0 || n > v.size() - from)
        n = v.size() - from;
    return v.sliced(from, n);
}

// The objects of a PDF as its cross-reference table places them.
class TPdfObjects {
public:
    // Works backwards from the last startxref to the table. Each early return leaves FValid false,
    // so Valid() must be asked before the offsets are used.
    explicit TPdfObjects(const QByteArray& pdf) : FPdf(pdf)
    {
        const qsizetype start = pdf.lastIndexOf("startxref\n");
        if (start < 0)
            return;
        bool ok = false;
        FXref = pdf.mid(start + 10, pdf.indexOf('\n', start + 10) - start - 10).trimmed().toLongLong(&ok);
        if (!ok || FXref < 0 || !pdf.mid(FXref).startsWith("xref\n"))
            return;
        qsizetype at = FXref + 5;
        const qsizetype eol = pdf.indexOf('\n', at);
        const QList<QByteArray> head = pdf.mid(at, eol - at).trimmed().split(' ');
        // The table has to begin at object 0, because an object's number serves directly as its
        // index in FOffsets and FInUse.
        if (head.size() != 2 || head[0] != "0")
            return;
        const qsizetype count = head[1].toLongLong(&ok);
        if (!ok)
            return;
        FEntries = eol + 1;
        for (qsizetype i = 0; i < count; ++i) {
            // An entry is exactly 20 bytes: ten digits of offset, a space, five digits of
            // generation, a space, 'n' or 'f' at position 17, and two bytes of line end.
            const QByteArray entry = pdf.mid(FEntries + i * 20, 20);
            if (entry.size() != 20)
                return;
            FOffsets.push_back(entry.left(10).toLongLong());
            FInUse.push_back(entry.at(17) == 'n');
        }
        FValid = true;
    }

    bool Valid() const { return FValid; }
    qsizetype Count() const { return qsizetype(FOffsets.size()); }
    qsizetype Offset(qsizetype object) const { return FOffsets[std::size_t(object)]; }
    qsizetype XrefOffset() const { return FXref; }
    qsizetype EntriesOffset() const { return FEntries; }

    // The object's bytes from "N 0 obj" to the end of "endobj\n" (empty when there is none).
    QByteArrayView Whole(qsizetype object) const
    {
        if (object <= 0 || object >= Count() || !FInUse[std::size_t(object)])
            return {};
        const qsizetype from = FOffsets[std::size_t(object)];
        const QByteArray head = QByteArray::number(object) + " 0 obj";
        // Proves that the offset really leads to this object; for object 2, a place reading "12 0
        // obj" is turned down.
        if (!Mid(QByteArrayView(FPdf), from).startsWith(head))
            return {};
        const qsizetype end = FPdf.indexOf("endobj\n", from);
        return end < 0 ? QByteArrayView() : Mid(QByteArrayView(FPdf), from, end + 7 - from);
    }

private:
    // Held by reference, and Whole() returns views into it, so the caller's array must outlive
    // both and stay unmodified.
    const QByteArray& FPdf;
    bool FValid = false;
    qsizetype FXref = -1;
    qsizetype FEntries = -1;
    std::vector<qsizetype> FOffsets;
    std::vector<bool> FInUse;
};

// The object number after `key` in a dictionary ("/Key 12 0 R" or "/Key [12 0 R]").
std::optional<qsizetype> Reference(QByteArrayView object, QByteArrayView key)
{
    const qsizetype at = object.indexOf(key);
    if (at < 0)
        return std::nullopt;
    qsizetype i = at + key.size();
    // Skipping the bracket makes an array yield its first reference only.
    while (i < object.size() && (object[i] == ' ' || object[i] == '[' || object[i] == '\n'))
        ++i;
    qsizetype n = 0, digits = 0;
    while (i < object.size() && object[i] >= '0' && object[i] <= '9') {
        n = n * 10 + (object[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return n;
}

// The data of a stream object that is not compressed ("<< /Length N >>\nstream\n...").
std::optional<QByteArrayView> StreamData(QByteArrayView object)
{
    const qsizetype dict = object.indexOf("<<");
    const qsizetype stream = object.indexOf(">>\nstream\n");
    // The filter is looked for in the dictionary alone, since the stream data could contain the
    // same characters by chance.
    if (dict < 0 || stream < 0 || Mid(object, dict, stream - dict).contains("/Filter"))
        return std::nullopt;
    const qsizetype length = object.indexOf("/Length ");
    if (length < 0 || length > stream)
        return std::nullopt;
    bool ok = false;
    // All that stands between "/Length " and ">>" must be one number, so a length given as a
    // reference ("12 0 R") or followed by another key is refused.
    const qsizetype n = Mid(object, length + 8, stream - length - 8).trimmed().toLongLong(&ok);
    const qsizetype from = stream + 10;
    if (!ok || from + n > object.size())
        return std::nullopt;
    return Mid(object, from, n);
}

int BitsSet(QByteArrayView bytes)
{
    int n = 0;
    // Without the cast a negative char would be sign-extended: 0x80 would count as 25 bits instead
    // of 1.
    for (char b : bytes)
        n += __builtin_popcount(static_cast<unsigned char>(b));
    return n;
}

QByteArray Hex16(unsigned v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

// The UTF-16 of a character beyond U+FFFF, as a CMap writes it.
QByteArray Utf16Hex(char32_t c)
{
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D and DE00. A
    // character up to U+FFFF would wrap around here.
    const char32_t v = c - 0x10000;
    return Hex16(0xD800 + (v >> 10)) + Hex16(0xDC00 + (v & 0x3FF));
}

// Positions refer to the source file, so they stay right however much other replacements grow.
struct TReplacement {
    qsizetype from, to;  // bytes [from, to) of the original
    QByteArray with;
};

// The ToUnicode object of one face, with entries for the glyphs beyond U+FFFF added.
std::optional<QByteArray> CompletedMap(qsizetype object, QByteArrayView whole, const TDrawnGlyphs::TFace& face)
{
    const std::optional<QByteArrayView> data = StreamData(whole);
    if (!data)
        return std::nullopt;
    const qsizetype end = data->lastIndexOf("endcmap");
    if (end < 0)
        return std::nullopt;
    QByteArray entries;
    int inBlock = 0;
    QByteArray block;
    // The count stands ahead of the entries, so a block is gathered first and written when full. A
    // CMap allows at most 100 entries per block: 150 characters make blocks of 100 and 50.
    const auto close = [&] {
        if (inBlock > 0)
            entries += QByteArray::number(inBlock) + " beginbfchar\n" + block + "endbfchar\n";
        block.clear();
        inBlock = 0;
    };
    for (std::size_t i = 0; i < face.chars.size(); ++i) {
        if (face.chars[i] <= 0xFFFF)
            continue;
        // Glyph 0 is the PDF's glyph 0; the drawn glyphs follow it.
        block += '<' + Hex16(unsigned(i + 1)) + "> <" + Utf16Hex(face.chars[i]) + ">\n";
        if (++inBlock == 100)
            close();
    }
    // Writes the last, partly filled block; after exactly 100 entries nothing is left and it adds
    // nothing.
    close();
    if (entries.isEmpty())
        return std::nullopt;
    const QByteArray map = Mid(*data, 0, end).toByteArray() + entries + Mid(*data, end).toByteArray();
    // The length covers the map alone, not the line break before endstream.
    return QByteArray::number(object) + " 0 obj\n<< /Length " + QByteArray::number(map.size()) + " >>\nstream\n" +
           map + "\nendstream\nendobj\n";
}

} // namespace

QByteArray CompleteToUnicode(const QByteArray& pdf, const TDrawnGlyphs& drawn)
{
    std::vector<const TDrawnGlyphs::TFace*> faces;
    for (const TDrawnGlyphs::TFace& face : drawn.Faces()) {
        if (!face.postscriptName.isEmpty() &&
            std::any_of(face.chars.begin(), face.chars.end(), [](char32_t c) { return c > 0xFFFF; }))
            faces.push_back(&face);
    }
    if (faces.empty())
        return pdf;
    const TPdfObjects objects(pdf);
    if (!objects.Valid())
        return pdf;

    std::vector<TReplacement> replacements;
    for (qsizetype n = 1; n < objects.Count(); ++n) {
        const QByteArrayView font = objects.Whole(n);
        if (!font.contains("/Subtype /Type0\n"))
            continue;
        for (const TDrawnGlyphs::TFace* face : faces) {
            QByteArray name = face->postscriptName;
            name.replace(' ', '_');
            // The line break after the name makes the match a whole one, so face "Abc" does not
            // take the font "Abc-Bold".
            if (!font.contains("/BaseFont /" + name + "\n"))
                continue;
            // The face's glyph count in the PDF (its CIDSet has one bit per glyph)
            // must be the glyphs the painter drew and glyph 0.
            const auto cidFont = Reference(font, "/DescendantFonts");
            const auto map = Reference(font, "/ToUnicode");
            if (!cidFont || !map)
                continue;
            const auto descriptor = Reference(objects.Whole(*cidFont), "/FontDescriptor");
            // A broken link anywhere in the chain from font to descendant font, descriptor and
            // CIDSet ends as an empty optional, and the font is skipped.
            const auto cidSet = descriptor ? Reference(objects.Whole(*descriptor), "/CIDSet") : std::nullopt;
            const auto bits = cidSet ? StreamData(objects.Whole(*cidSet)) : std::nullopt;
            // CompletedMap numbers glyphs by their place in chars, which holds only if both sides
            // count alike: 3 drawn characters need 4 bits set. Otherwise entries could name the
            // wrong glyphs.
            if (!bits || BitsSet(*bits) != int(face->chars.size()) + 1)
                continue;
            const QByteArrayView whole = objects.Whole(*map);
            if (const auto completed = CompletedMap(*map, whole, *face)) {
                const qsizetype from = objects.Offset(*map);
                replacements.push_back({from, from + whole.size(), *completed});
            }
        }
    }
    if (replacements.empty())
        return pdf;
    // The splice below only moves forward through the file, while object numbers need not follow
    // file order.
    std::sort(replacements.begin(), replacements.end(),
              [](const TReplacement& a, const TReplacement& b) { return a.from < b.from; });

    // Every offset after a replacement moves by the growth of those before it.
    const auto moved = [&](qsizetype offset) {
        qsizetype delta = 0;
        for (const TReplacement& r : replacements) {
            // Strictly less, as a replaced object keeps its own start: if the one at 500 grows by
            // 40, offset 500 stays and 900 becomes 940.
            if (r.from < offset)
                delta += r.with.size() - (r.to - r.from);
        }
        return offset + delta;
    };
    QByteArray out;
    out.reserve(pdf.size() + 4096);
    qsizetype at = 0;
    for (const TReplacement& r : replacements) {
        // Two faces that matched the same map give overlapping ranges, and an object behind the
        // table would upset the copying below; either way the file stays as it was.
        if (r.from < at || r.to > objects.XrefOffset())
            return pdf;
        out += Mid(QByteArrayView(pdf), at, r.from - at);
        out += r.with;
        at = r.to;
    }
    // This takes along the table's heading, which remains true because no object is added or
    // removed.
    out += Mid(QByteArrayView(pdf), at, objects.EntriesOffset() - at);
    for (qsizetype n = 0; n < objects.Count(); ++n) {
        QByteArray entry = pdf.mid(objects.EntriesOffset() + n * 20, 20);
        // Free entries hold no file position and are copied as they are. In the others just the
        // ten digits change, so each entry keeps its 20 bytes.
        if (entry.at(17) == 'n')
            entry.replace(0, 10, QByteArray::number(moved(objects.Offset(n))).rightJustified(10, '0'));
        out += entry;
    }
    const qsizetype tail = objects.EntriesOffset() + objects.Count() * 20;
    QByteArray rest = pdf.mid(tail);
    const qsizetype start = rest.lastIndexOf("startxref\n");
    const qsizetype eol = rest.indexOf('\n', start + 10);
    // The table itself has moved too, by the growth of all replacements, since they all lie before
    // it.
    rest.replace(start + 10, eol - start - 10, QByteArray::number(moved(objects.XrefOffset())));
    out += rest;
    return out;
}

} // namespace orv

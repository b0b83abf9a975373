#include "platform/pdf/PdfToUnicode.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/pdf/PdfFilter.h"

namespace orv {

namespace {

bool Named(const DrawnGlyphs::Face& face)
{
    // A face drawn with its stand-in gets its whole map from the font pass.
    return !face.standIn && !face.postscriptName.isEmpty() &&
           std::any_of(face.chars.begin(), face.chars.end(), [](char32_t c) { return c > 0xFFFF; });
}

// One face's ToUnicode map with entries for its glyphs beyond U+FFFF added.
std::optional<QByteArray> CompletedMap(QByteArrayView data, const DrawnGlyphs::Face& face)
{
    const qsizetype end = data.lastIndexOf(QByteArrayView("endcmap"));
    if (end < 0)
        return std::nullopt;
    QByteArray entries;
    int inBlock = 0;
    QByteArray block;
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
    close();
    if (entries.isEmpty())
        return std::nullopt;
    return data.first(end).toByteArray() + entries + data.sliced(end).toByteArray();
}

} // namespace

int BitsSet(QByteArrayView bytes)
{
    int n = 0;
    for (char b : bytes)
        n += __builtin_popcount(static_cast<unsigned char>(b));
    return n;
}

QByteArray Hex16(unsigned v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

QByteArray Utf16Hex(char32_t c)
{
    if (c <= 0xFFFF)
        return Hex16(unsigned(c));
    const char32_t v = c - 0x10000;
    return Hex16(0xD800 + (v >> 10)) + Hex16(0xDC00 + (v & 0x3FF));
}

bool NeedsToUnicode(const DrawnGlyphs& drawn) { return std::any_of(drawn.Faces().begin(), drawn.Faces().end(), Named); }

int CompleteToUnicode(PdfFile& file, const DrawnGlyphs& drawn)
{
    std::vector<const DrawnGlyphs::Face*> faces;
    for (const DrawnGlyphs::Face& face : drawn.Faces()) {
        if (Named(face))
            faces.push_back(&face);
    }
    int completed = 0;
    for (int n = 1; n < file.Size() && !faces.empty(); ++n) {
        const QByteArrayView font = file.Body(n);
        if (!font.contains("/Subtype /Type0\n"))
            continue;
        for (const DrawnGlyphs::Face* face : faces) {
            QByteArray name = face->postscriptName;
            name.replace(' ', '_');
            if (!font.contains("/BaseFont /" + name + "\n"))
                continue;
            // The face's glyph count in the PDF (its CIDSet has one bit per glyph)
            // must be the glyphs the painter drew and glyph 0.
            const std::optional<int> cidFont = file.Reference(font, "/DescendantFonts");
            const std::optional<int> map = file.Reference(font, "/ToUnicode");
            if (!cidFont || !map)
                continue;
            const std::optional<int> descriptor = file.Reference(file.Body(*cidFont), "/FontDescriptor");
            const std::optional<int> cidSet =
                descriptor ? file.Reference(file.Body(*descriptor), "/CIDSet") : std::nullopt;
            QByteArrayView dictionary, bits;
            if (!cidSet || !file.InlineStream(*cidSet, dictionary, bits) || dictionary.contains("/Filter") ||
                BitsSet(bits) != int(face->chars.size()) + 1)
                continue;
            QByteArrayView data;
            if (!file.InlineStream(*map, dictionary, data) || dictionary.contains("/Filter"))
                continue;
            if (const std::optional<QByteArray> full = CompletedMap(data, *face)) {
                file.Replace(*map, PdfFile::StreamBody(PdfFile::WithLength(dictionary, full->size()), *full));
                ++completed;
            }
        }
    }
    return completed;
}

} // namespace orv

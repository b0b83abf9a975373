/*
 * Turns GBK text into measured lines and drawing primitives, and paints finished pages onto a
 * QPainter. Bytes pass through GbkUnits, which reads a decode table built on first use, and widths
 * come from the advances TFontTable caches per font. TPageBuilder appends primitives in call order
 * and PaintPage replays them in that order, so later ones cover earlier ones. The font indexes
 * kept in primitives refer to the one process-wide font table. For PDF output SetUpPdfWriter comes
 * before BeginLayoutPainter, which takes its scale from the writer's resolution.
 */
#include "platform/Page.h"

#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringDecoder>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "platform/Bytes.h"

namespace orv {

namespace {

// GBK double-byte characters to UTF-16, decoded once, one lead byte row at a time.
class TGbkTable {
public:
    // The first call pays for decoding the whole table; after that it is only read.
    static const TGbkTable& Instance()
    {
        static const TGbkTable table;
        return table;
    }
    // The lead must lie in 0x81..0xFE or the index leaves the table; the trail may be any byte,
    // since each row has 256 slots. The pair D6 D0 gives (0xD6 - 0x81) * 256 + 0xD0 = 85 * 256 +
    // 208 = 21968, the slot that holds U+4E2D.
    char16_t Pair(unsigned char lead, unsigned char trail) const
    {
        return FPairs[size_t(lead - 0x81) * 256 + trail];
    }

private:
    // Slots that no pair fills keep U+FFFD, so a lookup needs no check for an invalid trail byte.
    TGbkTable() : FPairs(size_t(0x7E) * 256, char16_t(0xFFFD))
    {
        QByteArray row;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            row.clear();
            std::vector<int> trails;
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                row.append(char(lead));
                row.append(char(trail));
                trails.push_back(trail);
            }
            QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
            QString s = decoder.decode(row);
            // A row has 190 trail bytes, 0x40 to 0xFE without 0x7F. Unit i can be matched to
            // trails[i] by position only if the row decoded to exactly as many UTF-16 units.
            if (s.size() == qsizetype(trails.size())) {
                for (size_t i = 0; i < trails.size(); ++i)
                    FPairs[size_t(lead - 0x81) * 256 + size_t(trails[i])] = s.at(qsizetype(i)).unicode();
                continue;
            }
            // The row holds pairs that do not decode to one character: decode them one by one.
            for (int trail : trails) {
                const char pair[2] = {char(lead), char(trail)};
                QStringDecoder one("GBK", QStringDecoder::Flag::Stateless);
                QString c = one.decode(QByteArrayView(pair, 2));
                if (c.size() == 1)
                    FPairs[size_t(lead - 0x81) * 256 + size_t(trail)] = c.at(0).unicode();
            }
        }
    }
    std::vector<char16_t> FPairs;
};

constexpr char16_t kReplacement = 0xFFFD;

bool EndsWord(char16_t c) { return c == u' ' || c == u'-' || c == u'\n' || c == u'\r'; }

// Scratch space that saves an allocation per call, shared by TextWidth, BreakLines and
// TPageBuilder::Text. Each of them overwrites it, so none may call another while it still reads
// its units.
thread_local std::vector<TGlyphUnit> tUnits;

QString UnitsToString(const std::vector<TGlyphUnit>& units, size_t from, size_t to)
{
    QString s;
    s.resize(qsizetype(to - from));
    QChar* d = s.data();
    for (size_t i = from; i < to; ++i)
        *d++ = QChar(units[i].ch);
    return s;
}

} // namespace

// Each byte lands in exactly one unit, in order, so the offsets can cut the original text. The
// bytes 41 D6 D0 give a one-byte unit at offset 0 and a two-byte unit at offset 1. A lead byte
// takes the next byte whatever it is; an invalid pair becomes one U+FFFD.
void GbkUnits(std::string_view text, std::vector<TGlyphUnit>& out)
{
    out.clear();
    const auto& table = TGbkTable::Instance();
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back({std::uint32_t(i), 1, char16_t(b)});
            ++i;
        } else if (IsGbkLead(b) && i + 1 < text.size()) {
            out.push_back({std::uint32_t(i), 2, table.Pair(b, static_cast<unsigned char>(text[i + 1]))});
            i += 2;
        } else {
            // 0x80 is the euro sign in the Chinese code page; 0xFF and a lone lead byte are not characters.
            out.push_back({std::uint32_t(i), 1, b == 0x80 ? char16_t(0x20AC) : kReplacement});
            ++i;
        }
    }
}

TFontTable& TFontTable::Instance()
{
    static TFontTable table;
    return table;
}

// Equal name, height and boldness give the same index. Entries are never removed, so an index
// stays good, but adding a font may move the entries and end references obtained from Font.
std::uint8_t TFontTable::Index(const TFontSpec& spec)
{
    for (size_t i = 0; i < FFonts.size(); ++i) {
        const Entry& e = FFonts[i];
        if (e.height == spec.Height && e.bold == spec.Bold && e.name == spec.Name)
            return std::uint8_t(i);
    }
    Entry e;
    e.name = spec.Name;
    e.height = spec.Height;
    e.bold = spec.Bold;
    e.font = MakeFont(spec.Name, spec.Height, spec.Bold);
    QFontMetricsF fm(e.font);
    e.lineHeight = std::abs(spec.Height);
    // The first line hangs from the box top: the character cell (ascent plus
    // descent) is scaled to the line height and the baseline sits at its ascent.
    const double cell = fm.ascent() + fm.descent();
    // With a height of -16, ascent 15 and descent 5, the baseline is 16 * 15 / 20 = 12 pixels
    // below the top. A font without a cell height puts it at the bottom of the line.
    e.baseline = cell > 0 ? e.lineHeight * fm.ascent() / cell : e.lineHeight;
    FFonts.push_back(std::move(e));
    return std::uint8_t(FFonts.size() - 1);
}

// Each character is measured alone and once per font, so a text's width is a plain sum without
// kerning. NaN marks an unmeasured slot because 0 is a possible width.
double TFontTable::Advance(std::uint8_t index, char16_t c)
{
    Entry& e = FFonts[index];
    if (e.advances.empty())
        e.advances.assign(65536, std::numeric_limits<float>::quiet_NaN());
    float& a = e.advances[c];
    if (std::isnan(a)) {
        QFontMetricsF fm(e.font);
        a = float(fm.horizontalAdvance(QChar(c)));
    }
    return a;
}

double TextWidth(std::string_view text, std::uint8_t font)
{
    auto& fonts = TFontTable::Instance();
    GbkUnits(text, tUnits);
    double w = 0;
    for (const auto& u : tUnits)
        w += fonts.Advance(font, u.ch);
    return w;
}

// Fills lines greedily, counting a word's closing space or hyphen in its width. If each character
// is 10 wide and the width is 50, "ab cd-ef" has words of 30, 30 and 20: the second would make 60,
// so the lines are "ab " and "cd-ef".
std::vector<std::string> BreakLines(std::string_view text, int width, std::uint8_t font)
{
    std::vector<std::string> lines;
    if (width <= 0 || text.empty())
        return lines;
    auto& fonts = TFontTable::Instance();
    GbkUnits(text, tUnits);
    const auto& units = tUnits;
    // The small allowance keeps rounding in the summed widths from pushing out a word that fits
    // exactly.
    const double limit = width + 1e-6;

    size_t lineFrom = 0, lineTo = 0;  // byte range of the line being filled
    double lineWidth = 0;
    bool lineOpen = false;
    auto addLine = [&](size_t from, size_t to) {
        lines.emplace_back(text.substr(from, to - from));
    };

    size_t i = 0;
    while (i < units.size()) {
        // The next word: up to and including a space, hyphen or line break.
        size_t j = i;
        double wordWidth = 0;
        bool lineBreak = false;
        while (j < units.size()) {
            const char16_t c = units[j].ch;
            wordWidth += fonts.Advance(font, c);
            ++j;
            if (EndsWord(c)) {
                lineBreak = (c == u'\n');
                break;
            }
        }
        const size_t wordFrom = units[i].offset;
        // Words are tracked as byte ranges, so a line is copied from the original GBK bytes and
        // not converted back.
        const size_t wordTo = j < units.size() ? units[j].offset : text.size();

        if (lineOpen && lineWidth + wordWidth <= limit) {
            lineTo = wordTo;
            lineWidth += wordWidth;
        } else {
            if (lineOpen)
                addLine(lineFrom, lineTo);
            lineOpen = false;
            if (wordWidth <= limit) {
                lineFrom = wordFrom;
                lineTo = wordTo;
                lineWidth = wordWidth;
                lineOpen = true;
            } else {
                // Cut after the last byte that still fits; the rest of the word is dropped.
                double w = 0;
                // With double-byte characters 20 wide and a limit of 30, the first fits and half
                // of the second reaches 30, so the cut falls after byte 3. If nothing fits, the
                // cut stays at the word's start and the line is empty.
                size_t cut = wordFrom;
                for (size_t k = i; k < j; ++k) {
                    const double a = fonts.Advance(font, units[k].ch);
                    if (w + a <= limit) {
                        w += a;
                        cut = units[k].offset + units[k].bytes;
                        continue;
                    }
                    // The lead byte of a double-byte character measures half the
                    // character (a byte is half a double-width cell); it draws as a
                    // replacement character.
                    if (units[k].bytes == 2 && w + a / 2 <= limit)
                        cut = units[k].offset + 1;
                    break;
                }
                addLine(wordFrom, cut);
            }
        }
        // An overlong word has already been added by its cut, so its own line break must not add a
        // second line.
        if (lineBreak && lineOpen) {
            addLine(lineFrom, lineTo);
            lineOpen = false;
        }
        i = j;
    }
    if (lineOpen)
        addLine(lineFrom, lineTo);
    return lines;
}

// rgb() stores the colour as opaque; any transparency in c is lost.
void TPageBuilder::Fill(const QRectF& r, const QColor& c)
{
    TPrim p;
    p.kind = TPrim::Fill;
    p.rect = r;
    p.color = c.rgb();
    FPage.prims.push_back(std::move(p));
}

void TPageBuilder::Outline(const QRectF& r)
{
    TPrim p;
    p.kind = TPrim::Outline;
    p.rect = r;
    FPage.prims.push_back(std::move(p));
}

void TPageBuilder::Text(double x, double top, std::string_view bytes, std::uint8_t font, const QColor& c)
{
    // Line breaks never draw as characters.
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.remove_suffix(1);
    if (bytes.empty())
        return;
    // Text made up only of line breaks has returned by now and leaves no primitive.
    GbkUnits(bytes, tUnits);
    TPrim p;
    p.kind = TPrim::Text;
    p.font = font;
    p.color = c.rgb();
    // QPainter draws text from its baseline, so the top is converted here, once, and PaintPage
    // needs no font metrics.
    p.rect = QRectF(x, top + TFontTable::Instance().Baseline(font), 0, 0);
    p.text = UnitsToString(tUnits, 0, tUnits.size());
    FPage.prims.push_back(std::move(p));
}

// Only the pointer is kept, so the image must outlive each painting of the page.
void TPageBuilder::Image(const QRectF& r, const QImage* image)
{
    TPrim p;
    p.kind = TPrim::Image;
    p.rect = r;
    p.image = image;
    FPage.prims.push_back(std::move(p));
}

void PaintPage(QPainter& painter, const TPage& page)
{
    auto& fonts = TFontTable::Instance();
    painter.save();
    // Makes PDF output store pictures with lossless compression instead of JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    // No font has index -1, so the first text always sets its font; after that font and pen are
    // set only when they change.
    int currentFont = -1;
    QRgb currentPen = 0;
    bool penSet = false;
    for (const TPrim& p : page.prims) {
        switch (p.kind) {
        case TPrim::Fill:
            painter.fillRect(p.rect, QColor(p.color));
            break;
        case TPrim::Outline: {
            // The default pen: black, one device pixel wide.
            painter.setPen(QPen(Qt::black, 0));
            // The outline has replaced the pen. Without this, red text after an outline that
            // followed red text would be taken as already set and come out black.
            penSet = false;
            painter.setBrush(Qt::NoBrush);
            const QRectF r = p.rect;
            // A 100 by 20 box is drawn as 99 by 19, which keeps its right and bottom lines inside
            // the box. The lower bound of 0 stops boxes thinner than a pixel from turning
            // negative.
            painter.drawRect(QRectF(r.left(), r.top(), std::max(0.0, r.width() - 1), std::max(0.0, r.height() - 1)));
            break;
        }
        case TPrim::Text:
            if (currentFont != p.font) {
                painter.setFont(fonts.Font(p.font));
                currentFont = p.font;
            }
            if (!penSet || currentPen != p.color) {
                painter.setPen(QColor(p.color));
                currentPen = p.color;
                penSet = true;
            }
            painter.drawText(QPointF(p.rect.x(), p.rect.y()), p.text);
            break;
        case TPrim::Image:
            if (p.image && !p.image->isNull())
                painter.drawImage(p.rect, *p.image);
            break;
        }
    }
    painter.restore();
}

void SetUpPdfWriter(QPdfWriter& writer)
{
    writer.setCreator(QStringLiteral("Orvane"));
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
}

bool BeginLayoutPainter(QPainter& painter, QPdfWriter& writer)
{
    if (!painter.begin(&writer))
        return false;
    // At 600 dpi the scale is 600 / 96 = 6.25, so the 794 pixel page width covers 4962.5 device
    // units.
    const double scale = writer.resolution() / 96.0;
    painter.scale(scale, scale);
    return true;
}

} // namespace orv

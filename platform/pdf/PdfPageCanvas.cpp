#include "platform/pdf/PdfPageCanvas.h"

#include <cmath>
#include <utility>

#include "platform/engine/Plan.h"
#include "platform/pdf/PdfFonts.h"
#include "platform/pdf/PdfOutput.h"
#include "platform/pdf/PdfStructure.h"

namespace orv {

namespace {

// A4 as whole points, and layout pixels in points.
constexpr int kPageHeightPt = 842;
constexpr double kPointsPerPixel = 72.0 / kLayoutDpi;
// A glyph closer than this to where the run's pen puts it is left there (layout pixels).
constexpr double kPlaceTolerance = 0.0005;

} // namespace

PdfPageCanvas::PdfPageCanvas(PdfFonts& fonts,
                             std::function<QByteArray(const std::shared_ptr<const Picture>&)> imageName,
                             PdfStructure* structure)
    : fonts_(fonts), imageName_(std::move(imageName)), structure_(structure)
{
    content_.reserve(16 * 1024);
    // Layout pixels, y down from the top edge, onto the page's points.
    content_ += "0.75 0 0 -0.75 0 " + QByteArray::number(kPageHeightPt) + " cm\n";
    static_assert(kPointsPerPixel == 0.75);
    color_ = qRgb(0, 0, 0);
}

void PdfPageCanvas::Number(double value)
{
    AppendNumber(content_, value);
    content_ += ' ';
}

void PdfPageCanvas::Color(QRgb color)
{
    color = color | 0xFF000000u;
    if (color == color_)
        return;
    color_ = color;
    Number(qRed(color) / 255.0);
    Number(qGreen(color) / 255.0);
    Number(qBlue(color) / 255.0);
    content_ += "rg\n";
}

void PdfPageCanvas::Begin(const ContentMark& mark)
{
    const int id = structure_->Open(mark);
    if (id < 0) {
        content_ += "/Artifact BMC\n";
        open_ = ContentMark{};
    } else {
        content_ += '/';
        content_ += PdfStructure::TypeOf(mark.role);
        content_ += "<</MCID ";
        content_ += QByteArray::number(id);
        content_ += ">>BDC\n";
        open_ = mark;
    }
}

void PdfPageCanvas::Enter(const ContentMark& mark)
{
    if (!structure_)
        return;
    // Artifacts side by side share one sequence; so do the parts of one item.
    const bool artifact = mark.role == Role::Artifact || mark.role == Role::BandStart;
    if (marking_ && (artifact ? open_.role == Role::Artifact : open_.SameItem(mark)))
        return;
    EndMarks();
    Begin(mark);
    marking_ = true;
}

void PdfPageCanvas::EndMarks()
{
    if (marking_)
        content_ += "EMC\n";
    marking_ = false;
}

void PdfPageCanvas::Fill(const QRectF& box, QRgb color)
{
    Enter(std::exchange(next_, ContentMark{}));
    Color(color);
    Number(box.x());
    Number(box.y());
    Number(box.width());
    Number(box.height());
    content_ += "re f\n";
}

void PdfPageCanvas::Outline(const QRectF& box)
{
    // The thinnest line the device draws (line width 0), as a cosmetic pen
    // one device pixel wide draws a rectangle one pixel smaller.
    Enter(std::exchange(next_, ContentMark{}));
    content_ += "0 0 0 RG 0 w 2 J 2 j ";
    Number(box.x());
    Number(box.y());
    Number(std::max(0.0, box.width() - 1));
    Number(std::max(0.0, box.height() - 1));
    content_ += "re S\n";
}

void PdfPageCanvas::Image(const QRectF& box, const std::shared_ptr<const Picture>& picture)
{
    // The picture's unit square, its top row first, onto the box.
    Enter(std::exchange(next_, ContentMark{}));
    content_ += "q ";
    Number(box.width());
    content_ += "0 0 ";
    Number(-box.height());
    Number(box.x());
    Number(box.y() + box.height());
    content_ += "cm " + imageName_(picture) + " Do Q\n";
}

void PdfPageCanvas::Text(const GlyphSpan& span, int font, double shift, const std::vector<GlyphMark>* marks)
{
    const double size = span.face.pixelSize();
    content_ += "BT /F" + QByteArray::number(font) + ' ';
    Number(size);
    content_ += "Tf\n";
    // Each line of the run starts with its own text matrix (y flipped back up);
    // within a line, a glyph the face's advance would put elsewhere is moved
    // by the difference, in thousandths of the size.
    bool inLine = false, inArray = false; // a line begun; its TJ array open
    double lineY = 0, pen = 0;
    // Items marked inside the text object end inside it too; the pen goes on
    // across their marks, so their glyphs land where they would unmarked.
    std::size_t nextMark = 0;
    bool marking = false;
    for (qsizetype i = 0; i < span.glyphs.size(); ++i) {
        if (marks && nextMark < marks->size() && (*marks)[nextMark].from <= i) {
            // An item of no glyphs of its own is passed over.
            while (nextMark + 1 < marks->size() && (*marks)[nextMark + 1].from <= i)
                ++nextMark;
            if (inArray)
                content_ += "] TJ\n";
            inArray = false;
            if (marking)
                content_ += "EMC\n";
            Begin((*marks)[nextMark++].mark);
            marking = true;
        }
        const QPointF at = span.positions[i] + QPointF(shift, 0);
        if (!inLine || at.y() != lineY) {
            if (inArray)
                content_ += "] TJ\n";
            content_ += "1 0 0 -1 ";
            Number(at.x());
            Number(at.y());
            content_ += "Tm [";
            inLine = inArray = true;
            lineY = at.y();
            pen = at.x();
        } else {
            if (!inArray)
                content_ += '[';
            inArray = true;
            if (std::abs(at.x() - pen) > kPlaceTolerance) {
                Number((pen - at.x()) * 1000 / size);
                pen = at.x();
            }
        }
        const quint16 cid = fonts_.Cid(font, span.glyphs[i], span.chars[i]);
        static const char digits[] = "0123456789ABCDEF";
        const char hex[6] = {'<', digits[cid >> 12], digits[(cid >> 8) & 15], digits[(cid >> 4) & 15], digits[cid & 15],
                             '>'};
        content_.append(hex, 6);
        pen += fonts_.Advance(font, span.glyphs[i], size);
    }
    if (inArray)
        content_ += "] TJ\n";
    if (marking)
        content_ += "EMC\n";
    content_ += "ET\n";
}

void PdfPageCanvas::Glyphs(const GlyphSpan& span)
{
    if (span.glyphs.isEmpty())
        return;
    const int font = fonts_.FontOf(span.face);
    Color(span.color);
    // The glyphs of one item are marked around the text object; those of
    // several (texts gathered into one run) inside it, item by item.
    const bool severalItems = structure_ && span.marks.size() > 1;
    if (severalItems)
        EndMarks();
    else
        Enter(span.marks.empty() ? ContentMark{} : span.marks.front().mark);
    if (span.actualText)
        content_ += "/Span << /ActualText " + PdfText(*span.actualText) + " >> BDC\n";
    Text(span, font, 0, severalItems ? &span.marks : nullptr);
    if (span.actualText)
        content_ += "EMC\n";
    if (span.bold) {
        // The face has no bold of its own: drawn again half a line's
        // thickness to the left, marked as no text so it reads back once,
        // and as decoration, so a reader of the structure reads it once too.
        Enter(ContentMark{});
        content_ += "/Span << /ActualText () >> BDC\n";
        Text(span, font, -0.5 * span.face.lineThickness(), nullptr);
        content_ += "EMC\n";
    }
}

} // namespace orv

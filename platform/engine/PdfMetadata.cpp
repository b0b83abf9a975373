#include "platform/engine/PdfMetadata.h"

#include <QXmlStreamWriter>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace orv {

namespace {

[[noreturn]] void NotQtsLayout(const char* what)
{
    throw std::runtime_error(std::string("Cannot add the subject to the PDF: ") + what);
}

// Control characters may stand neither in XML 1.0 nor, readably, in a title.
QString Printable(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return out;
}

// A PDF text string: UTF-16BE with its byte order mark, as hexadecimal.
QByteArray PdfText(const QString& text)
{
    QByteArray utf16("\xfe\xff", 2);
    for (const QChar c : text) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    return '<' + utf16.toHex() + '>';
}

// The XMP description that carries the subject, as the XMP of PDF/A wants it.
QByteArray XmpDescription(const QString& subject)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(QStringLiteral("rdf:Description"));
    w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    w.writeAttribute(QStringLiteral("rdf:about"), QString());
    w.writeStartElement(QStringLiteral("dc:description"));
    w.writeStartElement(QStringLiteral("rdf:Alt"));
    w.writeStartElement(QStringLiteral("rdf:li"));
    w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
    w.writeCharacters(subject);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    return "  " + xml.trimmed().replace('\n', "\n    ") + "\n  ";
}

// Reads the decimal number at `pos`; -1 when there is none.
long long NumberAt(const QByteArray& pdf, qsizetype pos)
{
    long long n = -1;
    for (; pos < pdf.size() && pdf[pos] >= '0' && pdf[pos] <= '9'; ++pos)
        n = (n < 0 ? 0 : n * 10) + (pdf[pos] - '0');
    return n;
}

// The object number a key refers to within [from, to): "/Key N 0 R".
long long Reference(const QByteArray& pdf, const QByteArray& key, qsizetype from, qsizetype to)
{
    const qsizetype at = pdf.indexOf(key + ' ', from);
    if (at < 0 || at >= to)
        return -1;
    return NumberAt(pdf, at + key.size() + 1);
}

struct TEdit {
    qsizetype at;
    qsizetype erase;
    QByteArray insert;
};

} // namespace

QByteArray AddSubject(const QByteArray& pdf, const QString& subject)
{
    // The cross-reference table: where every object starts.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        NotQtsLayout("no startxref");
    qsizetype pos = startxref + 9;
    while (pos < pdf.size() && (pdf[pos] == '\n' || pdf[pos] == '\r' || pdf[pos] == ' '))
        ++pos;
    const long long xref = NumberAt(pdf, pos);
    if (xref < 0 || xref >= pdf.size() || !pdf.mid(xref, 5).startsWith("xref"))
        NotQtsLayout("no cross-reference table");
    pos = pdf.indexOf('\n', xref) + 1;
    if (NumberAt(pdf, pos) != 0)
        NotQtsLayout("the cross-reference table does not start at object 0");
    const long long count = NumberAt(pdf, pdf.indexOf(' ', pos) + 1);
    const qsizetype entries = pdf.indexOf('\n', pos) + 1;
    const qsizetype trailer = entries + count * 20;
    if (count <= 0 || trailer > startxref || !pdf.mid(trailer, 7).startsWith("trailer"))
        NotQtsLayout("the cross-reference table is not laid out as expected");
    const auto offsetOf = [&](long long object) -> qsizetype {
        if (object <= 0 || object >= count)
            NotQtsLayout("an object is missing from the cross-reference table");
        const long long at = NumberAt(pdf, entries + object * 20);
        const QByteArray head = QByteArray::number(object) + " 0 obj";
        if (at < 0 || at >= xref || pdf.mid(at, head.size()) != head)
            NotQtsLayout("the cross-reference table does not point at its objects");
        return qsizetype(at);
    };

    std::vector<TEdit> edits;
    const QString text = Printable(subject);

    // The document information dictionary.
    const qsizetype info = offsetOf(Reference(pdf, "/Info", trailer, startxref));
    const qsizetype infoDict = pdf.indexOf("<<", info);
    if (infoDict < 0 || infoDict > pdf.indexOf("endobj", info))
        NotQtsLayout("the document information is no dictionary");
    edits.push_back({infoDict + 2, 0, "\n/Subject " + PdfText(text)});

    // The catalog's XMP metadata stream: the description goes in before the
    // end of its RDF, and the stream's length grows by as much.
    const qsizetype catalog = offsetOf(Reference(pdf, "/Root", trailer, startxref));
    const qsizetype metadata =
        offsetOf(Reference(pdf, "/Metadata", catalog, pdf.indexOf("endobj", catalog)));
    const qsizetype stream = pdf.indexOf("stream", metadata);
    const qsizetype length = pdf.indexOf("/Length ", metadata);
    const qsizetype rdfEnd = pdf.indexOf("</rdf:RDF>", stream);
    if (stream < 0 || length < 0 || length > stream || rdfEnd < 0 || rdfEnd > pdf.indexOf("endstream", stream))
        NotQtsLayout("the XMP metadata is not laid out as expected");
    const long long oldLength = NumberAt(pdf, length + 8);
    const QByteArray lengthDigits = QByteArray::number(oldLength);
    if (oldLength < 0 || pdf.mid(length + 8 + lengthDigits.size(), 4) == " 0 R")
        NotQtsLayout("the XMP metadata's length is not given in place");
    const QByteArray description = XmpDescription(text);
    edits.push_back({length + 8, lengthDigits.size(), QByteArray::number(oldLength + description.size())});
    edits.push_back({rdfEnd, 0, description});
    std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.at < b.at; });

    // Everything after an edit moves by what the edits before it added.
    const auto moved = [&](qsizetype at) {
        qsizetype shift = 0;
        for (const TEdit& e : edits) {
            if (e.at < at)
                shift += e.insert.size() - e.erase;
        }
        return at + shift;
    };
    QByteArray out;
    out.reserve(pdf.size() + 1024);
    qsizetype copied = 0;
    for (const TEdit& e : edits) {
        out.append(pdf.constData() + copied, e.at - copied);
        out.append(e.insert);
        copied = e.at + e.erase;
    }
    // The rest up to the cross-reference table, which is written anew.
    out.append(pdf.constData() + copied, xref - copied);
    out.append(pdf.constData() + xref, entries - xref);
    char entry[32];
    for (long long object = 0; object < count; ++object) {
        const qsizetype e = entries + object * 20;
        if (pdf[e + 17] == 'n') {
            std::snprintf(entry, sizeof entry, "%010lld", static_cast<long long>(moved(NumberAt(pdf, e))));
            out.append(entry, 10);
            out.append(pdf.constData() + e + 10, 10);
        } else {
            out.append(pdf.constData() + e, 20);
        }
    }
    out.append(pdf.constData() + trailer, startxref - trailer);
    out.append("startxref\n" + QByteArray::number(qlonglong(moved(xref))) + "\n%%EOF\n");
    return out;
}

} // namespace orv

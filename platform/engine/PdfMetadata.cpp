#include "platform/engine/PdfMetadata.h"

#include <QXmlStreamWriter>

#include "platform/engine/PdfFilter.h"

namespace orv {

namespace {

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

} // namespace

bool AddSubject(PdfFile& file, const QString& subject, QString& why)
{
    auto fail = [&](const char* what) {
        why = QString::fromLatin1(what);
        return false;
    };
    const std::optional<int> info = file.Reference(file.Trailer(), "/Info");
    const std::optional<int> catalog = file.Reference(file.Trailer(), "/Root");
    if (!info || !catalog)
        return fail("no document information or catalog in the trailer");
    const QByteArrayView infoBody = file.Body(*info);
    if (!infoBody.startsWith("<<") || !infoBody.endsWith(">>\n"))
        return fail("the document information is no dictionary");

    // The catalog's XMP metadata stream: the description goes in before the
    // end of its RDF, and the stream's length grows by as much.
    const std::optional<int> metadata = file.Reference(file.Body(*catalog), "/Metadata");
    QByteArrayView dictionary, data;
    if (!metadata || !file.InlineStream(*metadata, dictionary, data) || dictionary.contains("/Filter"))
        return fail("no XMP metadata stream as Qt writes it");
    const qsizetype rdfEnd = data.indexOf(QByteArrayView("</rdf:RDF>"));
    if (rdfEnd < 0)
        return fail("the XMP metadata has no RDF");

    const QString text = Printable(subject);
    const QByteArray xmp = data.first(rdfEnd).toByteArray() + XmpDescription(text) + data.sliced(rdfEnd).toByteArray();
    file.Replace(*metadata, PdfFile::StreamBody(PdfFile::WithLength(dictionary, xmp.size()), xmp));
    file.Replace(*info, "<<\n/Subject " + PdfText(text) + infoBody.sliced(2).toByteArray());
    return true;
}

} // namespace orv

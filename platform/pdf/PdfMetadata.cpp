#include "platform/pdf/PdfMetadata.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <QtEndian>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/pdf/PdfFilter.h"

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

// The text string Qt writes after `key` in the information dictionary:
// "(", UTF-16BE with its byte order mark (or PDFDocEncoding), "(", ")" and
// "\" escaped, ")". Nothing when the key is absent or not written so.
std::optional<QString> InfoText(QByteArrayView info, const char* key)
{
    const QByteArray head = "\n/" + QByteArray(key) + " (";
    const qsizetype found = info.indexOf(head);
    if (found < 0)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype at = found + head.size(); at < info.size(); ++at) {
        if (info[at] == ')') {
            if (!bytes.startsWith("\xfe\xff"))
                return QString::fromLatin1(bytes);
            if (bytes.size() % 2 != 0)
                return std::nullopt;
            QString text;
            for (qsizetype i = 2; i < bytes.size(); i += 2)
                text += QChar(char16_t((quint8(bytes[i]) << 8) | quint8(bytes[i + 1])));
            return text;
        }
        if (info[at] == '\\' && ++at == info.size())
            break;
        bytes += info[at];
    }
    return std::nullopt;
}

// A date of the information dictionary as Qt writes it ("D:YYYYMMDDHHmmSS"
// then "Z" or "+HH'mm'") in XMP's form; nothing when written otherwise.
std::optional<QString> XmpDate(QByteArrayView info, const char* key)
{
    static const QRegularExpression pdfDate(
        QStringLiteral("^D:(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(?:(Z)|([+-])(\\d\\d)'(\\d\\d)'?)$"));
    const std::optional<QString> text = InfoText(info, key);
    if (!text)
        return std::nullopt;
    const QRegularExpressionMatch m = pdfDate.match(*text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString zone = m.hasCaptured(7) ? QStringLiteral("Z") : m.captured(8) + m.captured(9) + ':' + m.captured(10);
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
               .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5), m.captured(6)) +
           zone;
}

} // namespace

QByteArray XmpPacket(const XmpFields& fields)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(QStringLiteral("x:xmpmeta"));
    w.writeAttribute(QStringLiteral("xmlns:x"), QStringLiteral("adobe:ns:meta/"));
    w.writeStartElement(QStringLiteral("rdf:RDF"));
    w.writeAttribute(QStringLiteral("xmlns:rdf"), QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#"));
    auto description = [&](const char* prefix, const char* uri) {
        w.writeStartElement(QStringLiteral("rdf:Description"));
        w.writeAttribute(QStringLiteral("xmlns:") + QLatin1String(prefix), QLatin1String(uri));
        w.writeAttribute(QStringLiteral("rdf:about"), QString());
    };
    auto alt = [&](const QString& name, const QString& text) {
        w.writeStartElement(name);
        w.writeStartElement(QStringLiteral("rdf:Alt"));
        w.writeStartElement(QStringLiteral("rdf:li"));
        w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
        w.writeCharacters(Printable(text));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };
    auto attribute = [&](const QString& name, const QString& value) {
        if (!value.isEmpty())
            w.writeAttribute(name, Printable(value));
    };
    description("dc", "http://purl.org/dc/elements/1.1/");
    if (!fields.title.isEmpty())
        alt(QStringLiteral("dc:title"), fields.title);
    if (!fields.subject.isEmpty())
        alt(QStringLiteral("dc:description"), fields.subject);
    w.writeEndElement();
    description("xmp", "http://ns.adobe.com/xap/1.0/");
    attribute(QStringLiteral("xmp:CreatorTool"), fields.creatorTool);
    attribute(QStringLiteral("xmp:CreateDate"), fields.created);
    attribute(QStringLiteral("xmp:ModifyDate"), fields.modified);
    attribute(QStringLiteral("xmp:MetadataDate"), fields.modified);
    w.writeEndElement();
    description("pdf", "http://ns.adobe.com/pdf/1.3/");
    attribute(QStringLiteral("pdf:Producer"), fields.producer);
    if (fields.trapped)
        w.writeAttribute(QStringLiteral("pdf:Trapped"), QStringLiteral("False"));
    w.writeEndElement();
    description("pdfaid", "http://www.aiim.org/pdfa/ns/id/");
    w.writeAttribute(QStringLiteral("pdfaid:part"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("pdfaid:conformance"), QStringLiteral("B"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    // The packet wrapper as Qt writes it; "w": the packet may be changed in place.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n" + xml.trimmed() + "\n<?xpacket end='w'?>\n";
}

bool WriteMetadata(PdfFile& file, const QString& subject, QString& why)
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
    if (!infoBody.startsWith("<<\n") || !infoBody.endsWith(">>\n"))
        return fail("the document information is no dictionary");
    const std::optional<int> metadata = file.Reference(file.Body(*catalog), "/Metadata");
    QByteArrayView dictionary, data;
    if (!metadata || !file.InlineStream(*metadata, dictionary, data) || dictionary.contains("/Filter"))
        return fail("no XMP metadata stream as Qt writes it");

    XmpFields fields;
    fields.title = InfoText(infoBody, "Title").value_or(QString());
    fields.subject = Printable(subject);
    fields.creatorTool = InfoText(infoBody, "Creator").value_or(QString());
    fields.producer = InfoText(infoBody, "Producer").value_or(QString());
    const std::optional<QString> created = XmpDate(infoBody, "CreationDate");
    if (!created)
        return fail("no creation date as Qt writes it");
    fields.created = *created;
    // Qt 6.4 writes no modification date: the document is as new as it is.
    const bool hasModDate = infoBody.contains("\n/ModDate ");
    fields.modified = hasModDate ? XmpDate(infoBody, "ModDate").value_or(QString()) : *created;
    if (fields.modified.isEmpty())
        return fail("a modification date not as Qt writes it");
    fields.trapped = infoBody.contains("\n/Trapped /False\n");

    const QByteArray xmp = XmpPacket(fields);
    file.Replace(*metadata, PdfFile::StreamBody(PdfFile::WithLength(dictionary, xmp.size()), xmp));
    // Qt 6.11 writes an empty /Author. PDF/A wants every entry of the
    // information in the XMP packet too, and an empty author says nothing:
    // it goes.
    QByteArray newInfo = infoBody.toByteArray();
    const bool emptyAuthor = newInfo.contains("\n/Author ()\n");
    if (emptyAuthor)
        newInfo.replace("\n/Author ()\n", "\n");
    if (!subject.isEmpty())
        newInfo = "<<\n/Subject " + PdfText(fields.subject) + newInfo.sliced(2);
    if (emptyAuthor || !subject.isEmpty())
        file.Replace(*info, newInfo);
    return true;
}

bool DropUnusedCmyk(PdfFile& file, QString& why)
{
    static constexpr QByteArrayView kCmykNames[] = {"/CSpcmyk", "/PCSpcmyk"};
    static const QRegularExpression declared(QStringLiteral("\n/CSpcmyk /DeviceCMYK(?=\n)|\n/PCSpcmyk \\d+ 0 R(?=\n)"));
    std::vector<int> resources, pages;
    for (int n = 1; n < file.Size(); ++n) {
        const QByteArrayView body = file.Body(n);
        if (body.contains("/ColorSpace <<") && body.contains("cmyk"))
            resources.push_back(n);
        if (body.startsWith("<<\n/Type /Page\n"))
            pages.push_back(n);
    }
    if (resources.empty())
        return true;
    for (const int n : pages) {
        // A page's content: Qt writes it deflated, its length in an object of its own.
        const QByteArrayView body = file.Body(n);
        const std::optional<int> contents = file.Reference(body, "/Contents");
        if (!contents) {
            why = QStringLiteral("page %1 has no content as Qt writes it").arg(n);
            return false;
        }
        const QByteArrayView content = file.Body(*contents);
        const std::optional<int> lengthObject = file.Reference(content, "/Length");
        const std::optional<qsizetype> length = lengthObject ? file.Integer(*lengthObject) : std::nullopt;
        QByteArrayView dictionary, data;
        if (!length || !file.Stream(*contents, *length, dictionary, data) ||
            !dictionary.contains("/Filter /FlateDecode")) {
            why = QStringLiteral("the content of page %1 is not laid out as expected").arg(n);
            return false;
        }
        // qUncompress takes the inflated size as a hint and grows past it.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(std::min<qsizetype>(data.size() * 4, 1 << 30)), sized.data());
        const QByteArray operators = qUncompress(sized + data.toByteArray());
        if (operators.isEmpty() && !data.isEmpty()) {
            why = QStringLiteral("the content of page %1 does not inflate").arg(n);
            return false;
        }
        for (const QByteArrayView name : kCmykNames) {
            if (operators.contains(name)) {
                why = QStringLiteral("page %1 paints in CMYK").arg(n);
                return false;
            }
        }
    }
    for (const int n : resources)
        file.Replace(n, QString::fromLatin1(file.Body(n)).remove(declared).toLatin1());
    return true;
}

} // namespace orv

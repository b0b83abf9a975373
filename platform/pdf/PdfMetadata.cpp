#include "platform/pdf/PdfMetadata.h"

#include <QXmlStreamWriter>

namespace orv {

QString Blanked(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    return out;
}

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
        w.writeCharacters(Blanked(text));
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    };
    auto attribute = [&](const QString& name, const QString& value) {
        if (!value.isEmpty())
            w.writeAttribute(name, Blanked(value));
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
    w.writeEndElement();
    description("pdfaid", "http://www.aiim.org/pdfa/ns/id/");
    w.writeAttribute(QStringLiteral("pdfaid:part"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("pdfaid:conformance"), QStringLiteral("B"));
    w.writeEndElement();
    if (fields.universalAccess) {
        // PDF/A accepts only the schemas it names, or those the packet describes itself.
        w.writeStartElement(QStringLiteral("rdf:Description"));
        w.writeAttribute(QStringLiteral("xmlns:pdfaExtension"),
                         QStringLiteral("http://www.aiim.org/pdfa/ns/extension/"));
        w.writeAttribute(QStringLiteral("xmlns:pdfaSchema"), QStringLiteral("http://www.aiim.org/pdfa/ns/schema#"));
        w.writeAttribute(QStringLiteral("xmlns:pdfaProperty"), QStringLiteral("http://www.aiim.org/pdfa/ns/property#"));
        w.writeAttribute(QStringLiteral("rdf:about"), QString());
        w.writeStartElement(QStringLiteral("pdfaExtension:schemas"));
        w.writeStartElement(QStringLiteral("rdf:Bag"));
        w.writeStartElement(QStringLiteral("rdf:li"));
        w.writeAttribute(QStringLiteral("rdf:parseType"), QStringLiteral("Resource"));
        w.writeTextElement(QStringLiteral("pdfaSchema:schema"),
                           QStringLiteral("PDF/UA Universal Accessibility Schema"));
        w.writeTextElement(QStringLiteral("pdfaSchema:namespaceURI"),
                           QStringLiteral("http://www.aiim.org/pdfua/ns/id/"));
        w.writeTextElement(QStringLiteral("pdfaSchema:prefix"), QStringLiteral("pdfuaid"));
        w.writeStartElement(QStringLiteral("pdfaSchema:property"));
        w.writeStartElement(QStringLiteral("rdf:Seq"));
        w.writeStartElement(QStringLiteral("rdf:li"));
        w.writeAttribute(QStringLiteral("rdf:parseType"), QStringLiteral("Resource"));
        w.writeTextElement(QStringLiteral("pdfaProperty:name"), QStringLiteral("part"));
        w.writeTextElement(QStringLiteral("pdfaProperty:valueType"), QStringLiteral("Integer"));
        w.writeTextElement(QStringLiteral("pdfaProperty:category"), QStringLiteral("internal"));
        w.writeTextElement(QStringLiteral("pdfaProperty:description"),
                           QStringLiteral("Indicates, which part of ISO 14289 standard is followed"));
        for (int i = 0; i < 6; ++i)
            w.writeEndElement(); // li, Seq, property, li, Bag, schemas
        w.writeEndElement();     // the description
        description("pdfuaid", "http://www.aiim.org/pdfua/ns/id/");
        w.writeAttribute(QStringLiteral("pdfuaid:part"), QStringLiteral("1"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    // "w": the packet may be changed in place.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n" + xml.trimmed() + "\n<?xpacket end='w'?>\n";
}

} // namespace orv

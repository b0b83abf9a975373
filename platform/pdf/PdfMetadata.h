// What a statement's PDF says about itself: the XMP metadata packet (PDF/A
// wants everything the document information says there too, in a form its
// validators read).
#pragma once

#include <QByteArray>
#include <QString>

namespace orv {

// The XMP packet of a document; each schema in an rdf:Description of its own
// that declares its namespace. Empty texts are left out; characters that no
// XML may hold (control characters) become blanks.
struct XmpFields {
    QString title, subject, creatorTool, producer;
    QString created, modified;    // XMP dates ("2024-12-31T08:00:00Z")
    bool universalAccess = false; // the document claims PDF/UA-1 (pdfuaid:part 1, described for PDF/A)
};
QByteArray XmpPacket(const XmpFields& fields);

// Control characters may stand neither in XML 1.0 nor, readably, in a title: blanks instead.
QString Blanked(const QString& text);

} // namespace orv

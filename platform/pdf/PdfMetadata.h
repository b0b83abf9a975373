// What a statement's PDF says about itself, and the pass over Qt's finished
// PDF that says it all.
//
// Qt's PDF/A-1b writer gives the title, the creator and the dates in the
// document information dictionary, but has no subject, and its XMP packet
// changes form between Qt versions (Qt 6.8 declares every namespace on
// x:xmpmeta, which PDF/A validators do not read). WriteMetadata adds the
// subject and writes the whole XMP packet in one form from that dictionary,
// as a pass over the file taken apart (PdfFilter.h), so the file stays valid
// PDF/A-1b on every Qt.
#pragma once

#include <QString>

namespace orv {

class PdfFile;

// Puts `subject` (unless empty) in `file` (as Qt's PDF writer finished it) as
// the document information's /Subject, and replaces the XMP metadata with a
// packet of its own that says what the information dictionary says: title,
// subject (dc:description), creator tool, producer, dates, PDF/A-1b.
// Characters that no XML may hold (control characters) become blanks. False,
// with the reason in `why` and `file` unchanged, when the information
// dictionary or the metadata stream is not laid out as Qt writes them.
bool WriteMetadata(PdfFile& file, const QString& subject, QString& why);

// The XMP packet WriteMetadata writes; each schema in an rdf:Description of
// its own that declares its namespace. Empty texts are left out.
struct XmpFields {
    QString title, subject, creatorTool, producer;
    QString created, modified; // XMP dates ("2024-12-31T08:00:00Z")
    bool trapped = false;      // the information says /Trapped /False
};
QByteArray XmpPacket(const XmpFields& fields);

// Qt 6.8 and later declare DeviceCMYK (and a CMYK pattern space) in every
// page's resources, a colour space the sRGB output intent of PDF/A does not
// cover. Drops those declarations when no page's content uses them; false,
// with the reason and `file` unchanged, when one does or a page's content
// cannot be read.
bool DropUnusedCmyk(PdfFile& file, QString& why);

} // namespace orv

// What a statement's PDF says about itself, and the one change made to Qt's
// finished PDF to say it all.
//
// Qt's PDF/A-1b writer gives the title, the creator and the dates, in the
// document information dictionary and in the XMP metadata alike, but has no
// subject. AddSubject adds it to both afterwards: one pass over the complete
// PDF, bytes in, bytes out, so the file stays valid PDF/A-1b.
#pragma once

#include <QByteArray>
#include <QString>

namespace orv {

struct TDocumentInfo {
    QString title;    // the document's name; the print job is called so too
    QString subject;  // empty: none
};

// `pdf` (as Qt's PDF writer finished it) with `subject` as the document
// information's /Subject and the XMP metadata's dc:description. Characters
// that neither may hold (control characters) become blanks. Throws
// std::runtime_error when `pdf` is not laid out as Qt writes it (one
// cross-reference table, information dictionary and metadata stream there).
QByteArray AddSubject(const QByteArray& pdf, const QString& subject);

} // namespace orv

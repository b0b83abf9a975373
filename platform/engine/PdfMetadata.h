// What a statement's PDF says about itself, and the pass over Qt's finished
// PDF that says it all.
//
// Qt's PDF/A-1b writer gives the title, the creator and the dates, in the
// document information dictionary and in the XMP metadata alike, but has no
// subject. AddSubject adds it to both afterwards, as a pass over the file
// taken apart (PdfFilter.h), so the file stays valid PDF/A-1b.
#pragma once

#include <QString>

namespace orv {

class PdfFile;

struct DocumentInfo {
    QString title;   // the document's name; the print job is called so too
    QString subject; // empty: none
};

// Puts `subject` in `file` (as Qt's PDF writer finished it) as the document
// information's /Subject and the XMP metadata's dc:description. Characters
// that neither may hold (control characters) become blanks. False, with the
// reason in `why` and `file` unchanged, when the information dictionary or
// the metadata stream is not laid out as Qt writes them.
bool AddSubject(PdfFile& file, const QString& subject, QString& why);

} // namespace orv

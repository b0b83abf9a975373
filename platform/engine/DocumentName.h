// A statement's name: the print job's name, the PDF's title and the file a
// saved statement is proposed as (对账单_<fund account>_<period end>).
#pragma once

#include <QString>
#include <QStringList>

namespace orv {

// What a document says about itself: its title (DocumentName below) and,
// for a statement, a subject.
struct DocumentInfo {
    QString title;   // the document's name; the print job is called so too
    QString subject; // empty: none
};

// The longest name a file system takes, and the longest job name IPP sends,
// in octets of UTF-8.
inline constexpr qsizetype kNameBytes = 255;

// A document's name: the non-empty parts joined by '_', every character that
// cannot stand in a file name (path separators, the characters Windows
// forbids, control characters) replaced by '_', and cut on a character so
// that it and ".pdf" after it fit kNameBytes.
QString DocumentName(const QStringList& parts);
// The file name for a saved statement: its document name and ".pdf".
QString SafeFileName(const QStringList& parts);

// The longest start of `text` that is at most `bytes` octets of UTF-8 and
// ends on a whole character.
QString CutToUtf8(const QString& text, qsizetype bytes);

} // namespace orv

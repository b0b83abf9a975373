// What the report's pictures say in words: the alternative text a tagged PDF
// gives a screen reader in place of a picture. Each built-in picture that
// carries meaning has its words built in; a replacement picture's words are
// replaced beside it, in the pictures folder, as NAME.txt in UTF-8.
#pragma once

#include <QString>

namespace orv {

// The words of picture NAME: NAME.txt in `folder` when there is such a file
// (UTF-8, its white space runs made single blanks; empty: the picture is
// decoration), else the built-in words (empty for a built-in picture that
// is decoration, and for any name without words of its own). An empty
// `folder` means the built-in ones only. Read as pictures are: a regular
// file of at most kMaxPictureTextBytes. Throws PictureError when the file
// exists but cannot be read or is not UTF-8 text.
QString PictureText(const QString& name, const QString& folder);

// An alternative text longer than this says no more to a reader than a shorter one would.
inline constexpr qint64 kMaxPictureTextBytes = 64 * 1024;

} // namespace orv

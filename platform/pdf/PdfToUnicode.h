// A pass over a finished PDF from Qt's writer that lets a text reader give
// back the characters beyond U+FFFF (CJK extensions B and later).
//
// Qt 6.4 maps each embedded glyph back to its character by asking the face,
// for every character of the Basic Multilingual Plane, which glyph draws it:
// a glyph that only a character beyond U+FFFF reaches gets no entry in the
// font's ToUnicode map, so it is drawn but reads back as nothing. Qt numbers a
// face's glyphs in the PDF in the order they are first drawn (glyph 0 first);
// the painter notes the same order for every glyph it draws from a fallback
// face (DrawnGlyphs), and this pass adds the missing entries to that face's
// map. It checks its footing first: a face whose glyph count in the PDF
// differs from what the painter drew is left as it is.
//
// A pass over the file taken apart (PdfFilter.h): only the maps change.
// FilterPdf runs it where every PDF made of painted pages leaves the program.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "platform/engine/DrawnGlyphs.h"

namespace orv {

class PdfFile;

// Pieces of a ToUnicode map and a glyph set, shared with the font pass
// (PdfFonts.h): the bits set in a CIDSet; a 16-bit code as a CMap writes it
// ("004E"); a character as UTF-16 ("4E2D", a surrogate pair beyond U+FFFF).
int BitsSet(QByteArrayView bytes);
QByteArray Hex16(unsigned v);
QByteArray Utf16Hex(char32_t c);

// Whether `drawn` holds a glyph the pass would map (one beyond U+FFFF from a
// named face).
bool NeedsToUnicode(const DrawnGlyphs& drawn);
// Adds the missing entries to the ToUnicode map of each face of `file` that
// `drawn` names and whose glyphs are those drawn; returns how many maps it
// completed. A font, map or glyph set not as Qt writes them is left as it is.
int CompleteToUnicode(PdfFile& file, const DrawnGlyphs& drawn);

} // namespace orv

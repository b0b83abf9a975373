// A pass over a finished PDF from Qt's writer that lets a text reader give
// back the characters beyond U+FFFF (CJK extensions B and later).
//
// Qt 6.4 maps each embedded glyph back to its character by asking the face,
// for every character of the Basic Multilingual Plane, which glyph draws it:
// a glyph that only a character beyond U+FFFF reaches gets no entry in the
// font's ToUnicode map, so it is drawn but reads back as nothing. Qt numbers a
// face's glyphs in the PDF in the order they are first drawn (glyph 0 first);
// the painter notes the same order for every glyph it draws from a fallback
// face (TDrawnGlyphs), and this pass adds the missing entries to that face's
// map. It checks its footing first: a face whose glyph count in the PDF
// differs from what the painter drew is left as it is.
//
// Bytes in, bytes out: the PDF is otherwise unchanged (the maps grow, the
// cross-reference table follows). Apply it where a finished PDF leaves the
// writer, to every PDF made of painted pages.
#pragma once

#include <QByteArray>

#include "platform/engine/DrawnGlyphs.h"

namespace orv {

QByteArray CompleteToUnicode(const QByteArray& pdf, const TDrawnGlyphs& drawn);

} // namespace orv

// Stand-in faces for text in a PDF. Qt's PDF writer embeds each face it draws
// with by loading every drawn glyph's outline, rebuilding a TrueType font from
// the outlines and mapping every character of the face back to its glyph: half
// the work of printing a statement. A PDF document therefore draws its glyph
// runs with a stand-in of each face: the real face's numbering, advances and
// metrics, but empty outlines, no character map and a name of its own, which
// Qt embeds at almost no cost (it still asks the stand-in for every character
// of the Basic Multilingual Plane, and finds none). The PDF pass of
// platform/pdf/PdfFonts.h then puts a subset of the real face's own glyph data
// in place of each stand-in's (and the stand-in's name back to the real one).
//
// A stand-in is registered as an application font once per process under a
// family of its own, so nothing but these glyph runs can ever pick it.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRawFont>

namespace orv {

// The PostScript name a stand-in of the face `postscriptName` goes by ("" for
// a face without one: it gets no stand-in).
QByteArray StandInName(const QByteArray& postscriptName);

// The font file of the stand-in of `real`; empty when its tables are not
// those of a TrueType face with outlines (the face is then drawn as itself).
QByteArray StandInFontData(const QRawFont& real);

// The stand-in of `real`, drawn as `like` asks (weight, style), at the real
// face's size; nothing when none can be made. The faces are this thread's:
// a raw font belongs to the thread that made it.
const QRawFont* StandInFace(const QRawFont& real, const QFont& like);

} // namespace orv

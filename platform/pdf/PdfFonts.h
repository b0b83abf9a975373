// The font pass: each face a document drew with its stand-in (StandInFace.h)
// gets the real face's own glyph data, subset by HarfBuzz to the glyphs drawn,
// in place of the stand-in's empty outlines, and its real name back.
//
// Qt numbers a face's glyphs in the order they were first drawn and writes
// those numbers as the content's character ids with an identity map to the
// font's glyphs; the subset numbers its glyphs its own way, so the font gets a
// map from Qt's numbers to the subset's glyphs (/CIDToGIDMap), and a ToUnicode
// map of every glyph drawn (Qt's own is that of the stand-in's few characters).
// Widths, bounding box and metrics are Qt's, made from the stand-in's copies of
// the real face's tables.
#pragma once

#include <QString>

#include "platform/engine/DrawnGlyphs.h"
#include "platform/pdf/PdfFile.h"

namespace orv {

// Swaps every stand-in face of `drawn` for its real face. False, with the
// reason, when one is not found exactly as Qt writes it, its glyph count
// is not the one drawn, or its face file cannot be found or subset: the file
// would then show no text for it.
bool SwapFonts(PdfFile& file, const DrawnGlyphs& drawn, QString& why);

// Whether this Qt's PDF writer writes fonts as the pass expects: a one-page
// PDF with a stand-in face's glyphs, made and filtered here. PDF documents
// draw with stand-ins only when it does.
bool FontSwapWorks();

} // namespace orv

// The passes over the PDF that Qt's writer makes, done on the finished file:
// Qt 6.4 offers no other way to put pre-encoded pictures (or anything else of
// our own) into its output.
//
// Each pass is a function over the file taken apart (PdfFile.h): the picture
// swap below, the metadata and the colour spaces of PDF/A (PdfMetadata.h) and
// the read-back of characters beyond U+FFFF (PdfToUnicode.h). FilterPdf runs
// them all on one parse and writes once.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/engine/PdfPictures.h"
#include "platform/pdf/PdfFile.h"

class QPainter;

namespace orv {

class DrawnGlyphs;

// The picture swap: each stand-in image object of `file` gets its picture's
// size and stored rows. False, with the reason, when an object is not in the
// layout expected or not every stand-in drawn is found exactly once.
bool SwapPictures(PdfFile& file, const PdfPictures& pictures, QString& why);

// What a document adds to Qt's file besides its pictures.
struct PdfAdditions {
    QString subject;                    // empty: none
    const DrawnGlyphs* drawn = nullptr; // the glyphs painted from fallback faces
};

// The finished PDF, with every pass done, to `sink`; `pdf` unchanged when
// it is not laid out as Qt writes it. Throws DocumentError, before anything reaches the
// sink, when stand-ins (pictures or faces) were drawn and cannot be swapped
// (the file as Qt wrote it would show them, not the pictures or the text). The metadata, colour space and
// read-back passes only mend a sound file: a layout they do not know leaves the
// document without them, as Qt wrote it. `letGo`, when given, is called
// after every few MiB of `pdf` read and may let go of what holds them (see
// PdfFile::Parse).
void FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions, const PdfSink& sink,
               const std::function<void()>& letGo = {});
QByteArray FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions = {});

// A one-page PDF written as every output writes it (SetUpPdfWriter), drawn
// by `draw`; empty when the painter cannot end it. The checks that this Qt
// writes the layouts the passes know are made on such files.
QByteArray ProbePdf(const std::function<void(QPainter&)>& draw);

// Whether this Qt's PDF writer writes the layout the swap expects: a one-page
// PDF with a stand-in, made and filtered here. Print runs draw stand-ins only
// when it does.
bool PictureSwapWorks();

} // namespace orv

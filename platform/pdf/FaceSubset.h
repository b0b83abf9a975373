// A face's own font file, found and cut down to the glyphs a document drew
// (HarfBuzz's hb-subset), with what a PDF says about the face: its glyphs'
// advances and its metrics. The file is the one fontconfig lists under the
// face's PostScript name whose 'head' table is the drawn face's own, so
// another version of the face installed beside it is never embedded.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

struct FaceSubset {
    QString file;                   // the face's font file, for messages
    QByteArray program;             // the subset font program (TrueType)
    std::vector<quint16> newGlyphs; // per glyph asked for, in order: its number in the subset
    std::vector<double> advances;   // per glyph asked for: its advance in thousandths of an em
    // The face's metrics in thousandths of an em.
    double ascent = 0, descent = 0, capHeight = 0;
    double box[4] = {0, 0, 0, 0}; // left, bottom, right, top
};

// The subset of the face named `postscriptName` whose 'head' table is `head`,
// with glyph 0 and `glyphs`. `shows[i]` is the character glyph i was drawn
// for (0: none): a glyph drawn for a character that takes ink must have an
// outline in the file, or the page would show a blank where the character
// is. Throws FontError naming the face or its file when it cannot be found,
// read or subset, or lacks such an outline; std::bad_alloc when memory ran out.
FaceSubset SubsetFace(const QByteArray& postscriptName, const QByteArray& head, const std::vector<quint32>& glyphs,
                      const std::vector<char32_t>& shows);

} // namespace orv

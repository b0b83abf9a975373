// The glyphs a document drew from each fallback face, in the order each was
// first drawn, with the character each shows. Qt's PDF writer numbers the
// glyphs of an embedded face in that same order (glyph 0 first), and maps
// them back to characters only within the Basic Multilingual Plane; this list
// is what lets a finished PDF map the rest (PdfToUnicode.h).
//
// A PDF document drawn with stand-in faces (StandInFace.h) notes the glyphs
// of every face, its own faces too: the pass that embeds the real faces
// (platform/pdf/PdfFonts.h) takes their glyphs and characters from here.
#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>
#include <unordered_set>
#include <vector>

namespace orv {

class DrawnGlyphs {
public:
    struct Face {
        QString family;
        QByteArray postscriptName;   // as the face names itself
        QByteArray head;             // its 'head' table: tells its file from another face of that name
        std::vector<char32_t> chars; // the character of each glyph, in the order first drawn
        std::vector<quint32> glyphs; // the glyphs, in the same order
        std::unordered_set<quint32> seen;
        bool standIn = false; // drawn with its stand-in
    };

    // Notes glyphs as they are drawn from `face` (with its stand-in when
    // `standIn`), with the characters they show.
    void Drawn(const QRawFont& face, const quint32* glyphs, const char32_t* chars, qsizetype count,
               bool standIn = false);
    const std::vector<Face>& Faces() const { return faces_; }

    // Whether glyph runs are drawn with stand-in faces (a PDF whose writer's
    // layout the font pass knows), every face then noted.
    void UseStandIns(bool use) { standIns_ = use; }
    bool StandIns() const { return standIns_; }

private:
    std::vector<Face> faces_;
    bool standIns_ = false;
};

// The PostScript name a face's name table gives it ("" when it has none).
QByteArray PostScriptName(const QRawFont& face);

} // namespace orv

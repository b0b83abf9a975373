// Changes to the PDF that Qt's writer makes, done on the finished file in
// memory: Qt 6.4 offers no other way to put pre-encoded pictures (or anything
// else of our own) into its output.
//
// TPdfFile takes Qt's file apart into its numbered objects (through its
// cross-reference table), lets passes replace objects, and writes the file
// again with a fresh cross-reference table. It accepts only the layout Qt's
// writer has been seen to write; anything else is refused, and the caller
// then keeps the file as Qt wrote it. Passes that change the file are
// functions over a TPdfFile: the picture swap below, the subject
// (PdfMetadata.h) and the read-back of characters beyond U+FFFF
// (PdfToUnicode.h). FilterPdf runs them all on one parse and writes once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orv {

class TDrawnGlyphs;
class TPicture;

// Where a finished PDF goes, piece by piece, in order.
using TPdfSink = std::function<void(QByteArrayView)>;

class TPdfFile {
public:
    // Qt's file taken apart; nothing, with the reason in `why`, when its
    // layout is not the one expected.
    static std::optional<TPdfFile> Parse(const QByteArray& pdf, QString& why);

    // Object numbers run from 1 to Size() - 1.
    int Size() const { return int(FObjects.size()); }
    // What stands between "N 0 obj\n" and "endobj\n".
    QByteArrayView Body(int number) const;
    // A stream object's dictionary (from "<<" to ">>\n") and stream data;
    // false when the object is not a stream in Qt's layout or its data is not
    // as long as `length` says.
    bool Stream(int number, qsizetype length, QByteArrayView& dictionary, QByteArrayView& data) const;
    // A stream object whose dictionary gives its length in place
    // ("/Length N", as Qt writes small streams); false as Stream() above.
    bool InlineStream(int number, QByteArrayView& dictionary, QByteArrayView& data) const;
    // The number of an object whose body is an integer (Qt writes stream
    // lengths so); nothing when it is not one.
    std::optional<qsizetype> Integer(int number) const;
    // Qt's trailer dictionary, from "trailer" on.
    QByteArrayView Trailer() const { return FTrailer; }
    // The object `key` refers to in `dictionary` ("/Key N 0 R", or the first
    // of "/Key [N 0 R ...]"); nothing when it refers to no object of this file.
    std::optional<int> Reference(QByteArrayView dictionary, QByteArrayView key) const;

    // Replaces an object's body.
    void Replace(int number, QByteArray body);
    // The body of a stream object.
    static QByteArray StreamBody(const QByteArray& dictionary, const QByteArray& data);
    // A stream dictionary that gives its length in place, with `length` instead.
    static QByteArray WithLength(QByteArrayView dictionary, qsizetype length);

    // The whole file again: header, objects in their order, a cross-reference
    // table for where they now are, Qt's trailer, startxref. Unchanged
    // objects are handed on as pieces of the source, not copied.
    void Write(const TPdfSink& sink) const;
    QByteArray Write() const;

private:
    struct TObject {
        qsizetype offset = 0; // of "N 0 obj" in the source
        qsizetype end = 0;    // after its "endobj\n"
        std::optional<QByteArray> replaced;
    };
    QByteArray FSource;
    qsizetype FHeaderEnd = 0;
    qsizetype FXref = 0;
    QByteArray FTrailer;           // from "trailer" to before "startxref"
    QByteArray FEnd;               // after the table's offset: " \n%%EOF\n" as Qt writes it
    std::vector<TObject> FObjects; // by number; entry 0 unused
    std::vector<int> FFileOrder;   // object numbers in the order they stand in the source
};

// Pictures drawn into a PDF as stand-ins: a tiny picture per stored picture
// that Qt encodes at no cost, swapped for the stored rows once the PDF is
// complete. Painting asks it what to draw for each picture.
class TPdfPictures {
public:
    // `swap`: draw stand-ins (false draws every picture's own pixels, Qt encoding them).
    explicit TPdfPictures(bool swap);
    // What to draw for `picture`: its stand-in, or its pixels when it has no
    // stored rows or swapping is off.
    const QImage& ToDraw(const std::shared_ptr<const TPicture>& picture);
    bool Drawn() const { return !FStandIns.empty(); }

    // The picture whose stand-in `data` (Qt's stream of a 4 x 1 picture, deflated) is; null when none.
    const TPicture* StandInOf(QByteArrayView data) const;
    int StandIns() const { return int(FStandIns.size()); }

private:
    struct TStandIn {
        std::shared_ptr<const TPicture> picture;
        QImage image;
    };
    bool FSwap;
    std::vector<TStandIn> FStandIns;
    std::map<const TPicture*, int> FIndex;
};

// The picture swap: each stand-in image object of `file` gets its picture's
// size and stored rows. False, with the reason, when an object is not in the
// layout expected or not every stand-in drawn is found exactly once.
bool SwapPictures(TPdfFile& file, const TPdfPictures& pictures, QString& why);

// What a document adds to Qt's file besides its pictures.
struct TPdfAdditions {
    QString subject;                     // empty: none
    const TDrawnGlyphs* drawn = nullptr; // the glyphs painted from fallback faces
};

// The finished PDF, with every pass done, to `sink`; `pdf` unchanged when
// nothing needs doing. Throws std::runtime_error, before anything reaches the
// sink, when stand-ins were drawn and cannot be swapped (the file as Qt wrote
// it would show them, not the pictures). The subject and the read-back
// entries only add to a sound file: a layout they do not know leaves the
// document without them, as Qt wrote it.
void FilterPdf(const QByteArray& pdf, const TPdfPictures& pictures, const TPdfAdditions& additions,
               const TPdfSink& sink);
QByteArray FilterPdf(const QByteArray& pdf, const TPdfPictures& pictures, const TPdfAdditions& additions = {});

// Whether this Qt's PDF writer writes the layout the swap expects: a one-page
// PDF with a stand-in, made and filtered here. Print runs draw stand-ins only
// when it does.
bool PictureSwapWorks();

} // namespace orv

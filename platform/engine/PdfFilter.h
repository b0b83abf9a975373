// Changes to the PDF that Qt's writer makes, done on the finished file in
// memory: Qt 6.4 offers no other way to put pre-encoded pictures (or anything
// else of our own) into its output.
//
// PdfFile takes Qt's file apart into its numbered objects (through its
// cross-reference table), lets passes replace objects, and writes the file
// again with a fresh cross-reference table. It accepts only the layout Qt's
// writer has been seen to write; anything else is refused, and the caller
// then keeps the file as Qt wrote it. Passes that change the file are
// functions over a PdfFile: the picture swap below, the metadata and the
// colour spaces of PDF/A (PdfMetadata.h) and the read-back of characters beyond U+FFFF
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

class DrawnGlyphs;
class Picture;

// Where a finished PDF goes, piece by piece, in order.
using PdfSink = std::function<void(QByteArrayView)>;

class PdfFile {
public:
    // Qt's file taken apart; nothing, with the reason in `why`, when its
    // layout is not the one expected.
    static std::optional<PdfFile> Parse(const QByteArray& pdf, QString& why);

    // Object numbers run from 1 to Size() - 1.
    int Size() const { return int(objects_.size()); }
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
    QByteArrayView Trailer() const { return trailer_; }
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
    void Write(const PdfSink& sink) const;
    QByteArray Write() const;

private:
    struct Object {
        qsizetype offset = 0; // of "N 0 obj" in the source
        qsizetype end = 0;    // after its "endobj\n"
        std::optional<QByteArray> replaced;
    };
    QByteArray source_;
    qsizetype headerEnd_ = 0;
    qsizetype xref_ = 0;
    QByteArray trailer_;          // from "trailer" to before "startxref"
    QByteArray end_;              // after the table's offset: " \n%%EOF\n" as Qt writes it
    std::vector<Object> objects_; // by number; entry 0 unused
    std::vector<int> fileOrder_;  // object numbers in the order they stand in the source
};

// Pictures drawn into a PDF as stand-ins: a tiny picture per stored picture
// that Qt encodes at no cost, swapped for the stored rows once the PDF is
// complete. Painting asks it what to draw for each picture.
class PdfPictures {
public:
    // `swap`: draw stand-ins (false draws every picture's own pixels, Qt encoding them).
    explicit PdfPictures(bool swap);
    // What to draw for `picture`: its stand-in, or its pixels when it has no
    // stored rows or swapping is off.
    const QImage& ToDraw(const std::shared_ptr<const Picture>& picture);
    bool Drawn() const { return !standIns_.empty(); }

    // The picture whose stand-in `data` (Qt's stream of a 4 x 1 picture, deflated) is; null when none.
    const Picture* StandInOf(QByteArrayView data) const;
    int StandIns() const { return int(standIns_.size()); }

private:
    struct StandIn {
        std::shared_ptr<const Picture> picture;
        QImage image;
    };
    bool swap_;
    std::vector<StandIn> standIns_;
    std::map<const Picture*, int> index_;
};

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
// it is not laid out as Qt writes it. Throws std::runtime_error, before anything reaches the
// sink, when stand-ins were drawn and cannot be swapped (the file as Qt wrote
// it would show them, not the pictures). The metadata, colour space and
// read-back passes only mend a sound file: a layout they do not know leaves the
// document without them, as Qt wrote it.
void FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions, const PdfSink& sink);
QByteArray FilterPdf(const QByteArray& pdf, const PdfPictures& pictures, const PdfAdditions& additions = {});

// Whether this Qt's PDF writer writes the layout the swap expects: a one-page
// PDF with a stand-in, made and filtered here. Print runs draw stand-ins only
// when it does.
bool PictureSwapWorks();

} // namespace orv

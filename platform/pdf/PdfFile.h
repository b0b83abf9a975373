// Qt's finished PDF taken apart into its numbered objects, for the passes of
// PdfFilter.h to change and write again.
//
// PdfFile reads the file through its cross-reference table, lets passes
// replace objects, and writes the file again with a fresh cross-reference
// table. It accepts only the layout Qt's writer has been seen to write;
// anything else is refused, and the caller then keeps the file as Qt wrote it.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orv {

// Where a finished PDF goes, piece by piece, in order.
using PdfSink = std::function<void(QByteArrayView)>;

class PdfFile {
public:
    // Qt's file taken apart; nothing, with the reason in `why`, when its
    // layout is not the one expected. `letGo`, when given, is called after
    // every few MiB of `pdf` read, here and later, and may let go of the
    // memory that holds what was read (a mapped file reads it again).
    static std::optional<PdfFile> Parse(const QByteArray& pdf, QString& why, std::function<void()> letGo = {});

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
    // Adds an object after the others, the trailer's size counting it; its number.
    int Add(QByteArray body);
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
    // Counts bytes of the source read and lets go of them every few MiB.
    void Read(qsizetype bytes) const;

    QByteArray source_;
    std::function<void()> letGo_;
    mutable qsizetype unreleased_ = 0; // bytes read since letGo_ was last called
    qsizetype headerEnd_ = 0;
    qsizetype xref_ = 0;
    QByteArray trailer_;          // from "trailer" to before "startxref"
    QByteArray end_;              // after the table's offset: " \n%%EOF\n" as Qt writes it
    std::vector<Object> objects_; // by number; entry 0 unused
    std::vector<int> fileOrder_;  // object numbers in the order they stand in the source
};

} // namespace orv

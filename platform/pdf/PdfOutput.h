// The file layer of a PDF: numbered objects written one after the other into
// a spool file (platform/data/SpoolFile.h), their places noted, and the
// cross-reference table and trailer at the end. PDF 1.4 as PDF/A-1 wants it:
// a binary comment after the header, a classic cross-reference table, a
// file identifier, every stream's length given directly.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace orv {

class SpoolFile;

// Deflates whole streams with libdeflate (faster than zlib for whole buffers,
// which are all a PDF writer has), one compressor for all of a document's
// streams, since making one takes its tables' room each time.
class Deflater {
public:
    // Throws std::bad_alloc when there is no memory for the compressor.
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The zlib stream of `data`; throws std::bad_alloc when memory ran out.
    QByteArray operator()(QByteArrayView data);

private:
    libdeflate_compressor* compressor_;
};

class PdfOutput {
public:
    // Writes the header into `file`.
    explicit PdfOutput(SpoolFile& file);

    // A new object number, to be written later (or now) with Object or Stream.
    int Reserve();
    // Writes object `n` (from Reserve) with `body`, a dictionary or any other value.
    void Object(int n, QByteArrayView body);
    // Writes object `n` as a stream: `dictionary` holds the entries other
    // than /Length (may be empty); `data` as it goes in the file.
    void Stream(int n, QByteArrayView dictionary, QByteArrayView data);
    // The same, `data` deflated on the way (Deflater below).
    void DeflatedStream(int n, QByteArrayView dictionary, QByteArrayView data);
    // The cross-reference table and the trailer; every reserved object must
    // have been written.
    void End(int catalog, int info, QByteArrayView id);

private:
    void Put(QByteArrayView bytes);
    void Begin(int n);

    SpoolFile& file_;
    Deflater deflater_;
    std::vector<std::uint64_t> offsets_; // per object number from 1; 0: not written yet
    std::uint64_t at_ = 0;               // bytes written
};

// Appends `value` with at most three decimals, no exponent and no trailing
// zeros: a thousandth of a layout pixel is far below what any printer shows.
void AppendNumber(QByteArray& out, double value);
// A PDF text string: UTF-16BE with its byte order mark, in hexadecimal.
QByteArray PdfText(const QString& text);
// A PDF literal string of ASCII `text` (escapes "(", ")" and "\").
QByteArray PdfLiteral(QByteArrayView text);

} // namespace orv

#include "platform/pdf/PdfOutput.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <libdeflate.h>

#include "platform/data/SpoolFile.h"

namespace orv {

namespace {

// libdeflate's fastest level: a long statement's streams in half the work of
// zlib's fastest, and fewer bytes than that; its next level costs a tenth
// more work for 2% fewer bytes.
constexpr int kDeflateLevel = 1;

} // namespace

Deflater::Deflater(int level) : compressor_(libdeflate_alloc_compressor(level))
{
    if (!compressor_)
        throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

QByteArray Deflater::operator()(QByteArrayView data)
{
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(compressor_, std::size_t(data.size()))), Qt::Uninitialized);
    const std::size_t written = libdeflate_zlib_compress(compressor_, data.data(), std::size_t(data.size()), out.data(),
                                                         std::size_t(out.size()));
    if (written == 0)
        throw std::bad_alloc(); // the bound leaves room for any input
    out.truncate(qsizetype(written));
    return out;
}

PdfOutput::PdfOutput(SpoolFile& file) : file_(file), deflater_(kDeflateLevel)
{
    // A comment of bytes above 127 after the header tells transfer programs
    // that the file is binary.
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

int PdfOutput::Reserve()
{
    offsets_.push_back(0);
    return int(offsets_.size());
}

void PdfOutput::Put(QByteArrayView bytes)
{
    // A failed write is kept by the spool file; its owner asks for it once the document is complete.
    file_.Write(bytes.data(), std::size_t(bytes.size()));
    at_ += std::uint64_t(bytes.size());
}

void PdfOutput::Begin(int n)
{
    offsets_[std::size_t(n - 1)] = at_;
    char head[32];
    const int length = std::snprintf(head, sizeof head, "%d 0 obj\n", n);
    Put(QByteArrayView(head, length));
}

void PdfOutput::Object(int n, QByteArrayView body)
{
    Begin(n);
    Put(body);
    Put("\nendobj\n");
}

void PdfOutput::Stream(int n, QByteArrayView dictionary, QByteArrayView data)
{
    Begin(n);
    QByteArray head = "<<";
    head += dictionary;
    head += " /Length ";
    head += QByteArray::number(data.size());
    head += ">>\nstream\n";
    Put(head);
    Put(data);
    Put("\nendstream\nendobj\n");
}

void PdfOutput::DeflatedStream(int n, QByteArrayView dictionary, QByteArrayView data)
{
    Stream(n, " /Filter /FlateDecode" + dictionary.toByteArray(), deflater_(data));
}

void PdfOutput::End(int catalog, int info, QByteArrayView id)
{
    const std::uint64_t table = at_;
    QByteArray xref = "xref\n0 " + QByteArray::number(qsizetype(offsets_.size() + 1)) + "\n0000000000 65535 f\r\n";
    xref.reserve(xref.size() + qsizetype(offsets_.size()) * 20);
    char entry[32];
    for (const std::uint64_t offset : offsets_) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offset));
        xref.append(entry, 20);
    }
    Put(xref);
    const QByteArray hex = id.toByteArray().toHex().toUpper();
    Put("trailer\n<< /Size " + QByteArray::number(qsizetype(offsets_.size() + 1)) + " /Root " +
        QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" + hex + "> <" + hex +
        ">] >>\nstartxref\n" + QByteArray::number(qulonglong(table)) + "\n%%EOF\n");
}

void AppendNumber(QByteArray& out, double value)
{
    // Written digit by digit: a long statement writes tens of millions of
    // numbers, and a general formatter is most of that work.
    long long thousandths = std::llround(value * 1000);
    char digits[32];
    char* end = digits + sizeof digits;
    char* at = end;
    const bool negative = thousandths < 0;
    unsigned long long rest =
        negative ? 0ull - static_cast<unsigned long long>(thousandths) : static_cast<unsigned long long>(thousandths);
    int fraction = int(rest % 1000);
    rest /= 1000;
    if (fraction != 0) {
        int places = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            *--at = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--at = '.';
    }
    do {
        *--at = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        *--at = '-';
    out.append(at, qsizetype(end - at));
}

QByteArray PdfText(const QString& text)
{
    QByteArray utf16("\xfe\xff", 2);
    for (const QChar c : text) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QByteArray PdfLiteral(QByteArrayView text)
{
    QByteArray out = "(";
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ')';
}

} // namespace orv

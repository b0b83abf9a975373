#include "platform/pdf/PdfFile.h"

#include <algorithm>

namespace orv {

namespace {

constexpr QByteArrayView kEndObj = "endobj\n";
constexpr QByteArrayView kStreamStart = "stream\n";
constexpr QByteArrayView kStreamEnd = "\nendstream\n";
constexpr QByteArrayView kFreeEntry = "0000000000 65535 f \n";
constexpr qsizetype kEntry = 20; // bytes of one cross-reference entry
// How much of the source is read between two calls of the let-go hook: the
// call costs a walk over the mapping, the bytes cost memory until it.
constexpr qsizetype kLetGoEvery = qsizetype(4) << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at `at` in `text`, moving `at` past it; nothing when there is none.
std::optional<qint64> NumberAt(QByteArrayView text, qsizetype& at)
{
    const qsizetype start = at;
    qint64 value = 0;
    while (at < text.size() && IsDigit(text[at]) && at - start < 15)
        value = value * 10 + (text[at++] - '0');
    if (at == start || (at < text.size() && IsDigit(text[at])))
        return std::nullopt;
    return value;
}

bool Expect(QByteArrayView text, qsizetype& at, QByteArrayView what)
{
    if (!text.sliced(std::min(at, text.size())).startsWith(what))
        return false;
    at += what.size();
    return true;
}

} // namespace

std::optional<PdfFile> PdfFile::Parse(const QByteArray& pdf, QString& why, std::function<void()> letGo)
{
    PdfFile file;
    file.source_ = pdf;
    file.letGo_ = std::move(letGo);
    const QByteArrayView text(file.source_);
    auto fail = [&](const char* what) {
        why = QString::fromLatin1(what);
        return std::nullopt;
    };
    if (!text.startsWith("%PDF-1."))
        return fail("no PDF header");

    // The end: "startxref\n<offset> \n%%EOF\n".
    const qsizetype startxref = text.lastIndexOf(QByteArrayView("startxref\n"));
    if (startxref < 0)
        return fail("no startxref");
    qsizetype at = startxref + 10;
    const std::optional<qint64> xref = NumberAt(text, at);
    if (!xref)
        return fail("no cross-reference offset");
    if (text.sliced(at) != QByteArrayView(" \n%%EOF\n") && text.sliced(at) != QByteArrayView("\n%%EOF\n"))
        return fail("unexpected end of file");
    file.end_ = text.sliced(at).toByteArray();
    if (*xref <= 0 || *xref >= startxref)
        return fail("cross-reference offset out of the file");
    file.xref_ = *xref;

    // The cross-reference table: one section from object 0, in 20-byte entries.
    at = file.xref_;
    if (!Expect(text, at, "xref\n0 "))
        return fail("no cross-reference table where startxref points");
    const std::optional<qint64> size = NumberAt(text, at);
    if (!size || *size < 2 || !Expect(text, at, "\n") || *size > (startxref - at) / kEntry)
        return fail("cross-reference table of unexpected size");
    if (text.sliced(at, kEntry) != kFreeEntry)
        return fail("unexpected first cross-reference entry");
    file.objects_.resize(size_t(*size));
    for (qint64 n = 1; n < *size; ++n) {
        const QByteArrayView entry = text.sliced(at + n * kEntry, kEntry);
        qsizetype in = 0;
        const std::optional<qint64> offset = NumberAt(entry, in);
        if (in != 10 || !offset || entry.sliced(10) != QByteArrayView(" 00000 n \n"))
            return fail("unexpected cross-reference entry");
        // Every object stands before the table; the checks below take each
        // object's end from the next offset, so none may point past it.
        if (*offset >= file.xref_)
            return fail("object after the cross-reference table");
        file.objects_[size_t(n)].offset = *offset;
    }
    at += *size * kEntry;
    const QByteArrayView trailer = text.sliced(at, startxref - at);
    if (!trailer.startsWith("trailer\n<<") || !trailer.endsWith(">>\n"))
        return fail("unexpected trailer");
    file.trailer_ = trailer.toByteArray();

    // The objects stand one after the other between the header and the table.
    for (int n = 1; n < int(*size); ++n)
        file.fileOrder_.push_back(n);
    std::sort(file.fileOrder_.begin(), file.fileOrder_.end(),
              [&](int a, int b) { return file.objects_[size_t(a)].offset < file.objects_[size_t(b)].offset; });
    file.headerEnd_ = file.objects_[size_t(file.fileOrder_.front())].offset;
    if (file.headerEnd_ < 8)
        return fail("object inside the header");
    for (size_t i = 0; i < file.fileOrder_.size(); ++i) {
        const int n = file.fileOrder_[i];
        Object& object = file.objects_[size_t(n)];
        object.end = i + 1 < file.fileOrder_.size() ? file.objects_[size_t(file.fileOrder_[i + 1])].offset : file.xref_;
        const QByteArray head = QByteArray::number(n) + " 0 obj\n";
        if (object.end - object.offset < head.size() + kEndObj.size())
            return fail("objects overlap");
        const QByteArrayView whole = text.sliced(object.offset, object.end - object.offset);
        if (!whole.startsWith(head) || !whole.endsWith(kEndObj))
            return fail("an object is not where the cross-reference table says");
        file.Read(whole.size());
    }
    return file;
}

QByteArrayView PdfFile::Body(int number) const
{
    const Object& object = objects_.at(size_t(number));
    if (object.replaced)
        return *object.replaced;
    const qsizetype start = object.offset + QByteArray::number(number).size() + 7; // "N 0 obj\n"
    Read(object.end - start);
    return QByteArrayView(source_).sliced(start, object.end - kEndObj.size() - start);
}

bool PdfFile::Stream(int number, qsizetype length, QByteArrayView& dictionary, QByteArrayView& data) const
{
    const QByteArrayView body = Body(number);
    const qsizetype dataStart = body.size() - kStreamEnd.size() - length;
    if (length < 0 || dataStart < kStreamStart.size() + 4 || !body.endsWith(kStreamEnd))
        return false;
    dictionary = body.first(dataStart - kStreamStart.size());
    if (!body.sliced(dictionary.size()).startsWith(kStreamStart) || !dictionary.startsWith("<<") ||
        !dictionary.endsWith(">>\n"))
        return false;
    data = body.sliced(dataStart, length);
    return true;
}

bool PdfFile::InlineStream(int number, QByteArrayView& dictionary, QByteArrayView& data) const
{
    const QByteArrayView body = Body(number);
    const qsizetype key = body.indexOf(QByteArrayView("/Length "));
    const qsizetype dictEnd = body.indexOf(QByteArrayView(">>\nstream\n"));
    if (key < 0 || dictEnd < 0 || key > dictEnd)
        return false;
    qsizetype at = key + 8;
    const std::optional<qint64> length = NumberAt(body, at);
    if (!length || body.sliced(at).startsWith(" 0 R"))
        return false;
    return Stream(number, *length, dictionary, data) && dictionary.size() == dictEnd + 3;
}

std::optional<qsizetype> PdfFile::Integer(int number) const
{
    if (number <= 0 || number >= Size())
        return std::nullopt;
    const QByteArrayView body = Body(number);
    qsizetype at = 0;
    const std::optional<qint64> value = NumberAt(body, at);
    if (!value || body.sliced(at) != QByteArrayView("\n"))
        return std::nullopt;
    return *value;
}

std::optional<int> PdfFile::Reference(QByteArrayView dictionary, QByteArrayView key) const
{
    const qsizetype found = dictionary.indexOf(key);
    if (found < 0)
        return std::nullopt;
    qsizetype at = found + key.size();
    if (!Expect(dictionary, at, " "))
        return std::nullopt;
    Expect(dictionary, at, "["); // an array of references: its first
    const std::optional<qint64> number = NumberAt(dictionary, at);
    if (!number || !Expect(dictionary, at, " 0 R") || *number <= 0 || *number >= Size())
        return std::nullopt;
    return int(*number);
}

void PdfFile::Replace(int number, QByteArray body) { objects_.at(size_t(number)).replaced = std::move(body); }

int PdfFile::Add(QByteArray body)
{
    const int number = Size();
    objects_.push_back(Object{0, 0, std::move(body)});
    fileOrder_.push_back(number);
    // Qt's trailer gives the size as "/Size N "; Parse took the table's own count.
    const qsizetype key = trailer_.indexOf("/Size ");
    if (key >= 0) {
        qsizetype end = key + 6;
        NumberAt(trailer_, end);
        trailer_.replace(key + 6, end - key - 6, QByteArray::number(Size()));
    }
    return number;
}

QByteArray PdfFile::StreamBody(const QByteArray& dictionary, const QByteArray& data)
{
    QByteArray body;
    body.reserve(dictionary.size() + data.size() + 20);
    body.append(dictionary).append(kStreamStart).append(data).append(kStreamEnd);
    return body;
}

QByteArray PdfFile::WithLength(QByteArrayView dictionary, qsizetype length)
{
    QByteArray out = dictionary.toByteArray();
    const qsizetype key = out.indexOf("/Length ");
    qsizetype end = key + 8;
    NumberAt(out, end);
    return out.replace(key + 8, end - key - 8, QByteArray::number(length));
}

void PdfFile::Write(const PdfSink& sink) const
{
    qsizetype written = 0;
    auto put = [&](QByteArrayView piece) {
        sink(piece);
        written += piece.size();
    };
    put(QByteArrayView(source_).first(headerEnd_));
    std::vector<qsizetype> offsets(objects_.size(), 0);
    for (int n : fileOrder_) {
        const Object& object = objects_[size_t(n)];
        offsets[size_t(n)] = written;
        if (object.replaced) {
            put(QByteArray::number(n) + " 0 obj\n");
            put(*object.replaced);
            put(kEndObj);
        } else {
            put(QByteArrayView(source_).sliced(object.offset, object.end - object.offset));
            Read(object.end - object.offset);
        }
    }
    QByteArray tail;
    tail.reserve(qsizetype(objects_.size()) * kEntry + trailer_.size() + 64);
    tail.append("xref\n0 ").append(QByteArray::number(qsizetype(objects_.size()))).append('\n').append(kFreeEntry);
    char entry[kEntry + 1];
    for (size_t n = 1; n < objects_.size(); ++n) {
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offsets[n]));
        tail.append(entry, kEntry);
    }
    tail.append(trailer_).append("startxref\n").append(QByteArray::number(written)).append(end_);
    put(tail);
}

void PdfFile::Read(qsizetype bytes) const
{
    unreleased_ += bytes;
    if (letGo_ && unreleased_ >= kLetGoEvery) {
        letGo_();
        unreleased_ = 0;
    }
}

QByteArray PdfFile::Write() const
{
    QByteArray out;
    out.reserve(source_.size() + 64 * 1024);
    Write([&](QByteArrayView piece) { out.append(piece); });
    return out;
}

} // namespace orv

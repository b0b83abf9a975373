#include "platform/system/PageStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/data/SpoolFile.h"

namespace orv {

namespace {

// A page is packed as:
//   page number (int32)
//   bands: count (uint32); each: name index (uint32), type (uint8), top (int32)
//   the page's distinct coordinates: count (uint32), index width (uint8: 1, 2 or 4), the doubles
//   primitives: count (uint32); each: kind (uint8), font (uint8), colour index (uint16),
//     the rectangle's x, y, width and height as coordinate indexes, then
//     Text: length * 2 + (1 if every character is Latin-1) as a varint, the characters (1 or 2 bytes each)
//     Image: picture index + 1 (uint16; 0: none)
// Coordinates repeat a great deal within a page (columns, rows, baselines):
// each is stored once and referred to by index, exactly as it was.

class Writer {
public:
    template <typename T>
    void Put(T value)
    {
        const char* bytes = reinterpret_cast<const char*>(&value);
        out_.insert(out_.end(), bytes, bytes + sizeof value);
    }
    void PutIndex(quint32 index, int width)
    {
        if (width == 1)
            Put(quint8(index));
        else if (width == 2)
            Put(quint16(index));
        else
            Put(index);
    }
    void PutVarint(quint64 value)
    {
        while (value >= 0x80) {
            out_.push_back(char(value | 0x80));
            value >>= 7;
        }
        out_.push_back(char(value));
    }
    void PutBytes(const void* data, size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        out_.insert(out_.end(), bytes, bytes + size);
    }
    const std::vector<char>& Bytes() const { return out_; }
    void Clear() { out_.clear(); }

private:
    std::vector<char> out_;
};

class Reader {
public:
    explicit Reader(const std::vector<char>& in) : at_(in.data()), end_(in.data() + in.size()) {}
    template <typename T>
    T Get()
    {
        T value;
        Need(sizeof value);
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    quint32 GetIndex(int width)
    {
        if (width == 1)
            return Get<quint8>();
        if (width == 2)
            return Get<quint16>();
        return Get<quint32>();
    }
    quint64 GetVarint()
    {
        quint64 value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = Get<quint8>();
            value |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
    }
    const char* Take(size_t size)
    {
        Need(size);
        const char* taken = at_;
        at_ += size;
        return taken;
    }

private:
    void Need(size_t size) const
    {
        if (size_t(end_ - at_) < size)
            throw std::logic_error("a packed preview page is cut short");
    }
    const char* at_;
    const char* end_;
};

// The distinct coordinates of one page, by their exact bits.
class Coordinates {
public:
    quint32 Index(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (values_.size() * 2 >= slots_.size())
            Grow();
        size_t slot = Hash(bits) & (slots_.size() - 1);
        for (;; slot = (slot + 1) & (slots_.size() - 1)) {
            const quint32 held = slots_[slot];
            if (held == 0) {
                values_.push_back(bits);
                slots_[slot] = quint32(values_.size());
                return quint32(values_.size() - 1);
            }
            if (values_[held - 1] == bits)
                return held - 1;
        }
    }
    const std::vector<quint64>& Values() const { return values_; }
    void Clear()
    {
        values_.clear();
        std::fill(slots_.begin(), slots_.end(), 0);
    }

private:
    static size_t Hash(quint64 bits) { return size_t((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ULL >> 20); }
    void Grow()
    {
        slots_.assign(std::max<size_t>(1024, slots_.size() * 2), 0);
        for (quint32 i = 0; i < values_.size(); ++i) {
            size_t slot = Hash(values_[i]) & (slots_.size() - 1);
            while (slots_[slot] != 0)
                slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = i + 1;
        }
    }
    std::vector<quint64> values_;
    std::vector<quint32> slots_; // index + 1 into values_; 0: empty
};

template <typename T>
quint32 IndexIn(std::vector<T>& table, const T& value)
{
    const auto it = std::find(table.begin(), table.end(), value);
    if (it != table.end())
        return quint32(it - table.begin());
    table.push_back(value);
    return quint32(table.size() - 1);
}

bool Latin1(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

[[noreturn]] void SpoolFailed(const SpoolFile& spool, const char* what, int error)
{
    if (error == ENOMEM)
        throw std::bad_alloc();
    throw std::runtime_error(std::string("Cannot ") + what + " the preview's pages in " + spool.Folder() + ": " +
                             std::strerror(error));
}

} // namespace

struct PageStore::Scratch {
    Coordinates coordinates;
    Writer packed;
};

PageStore::PageStore(std::shared_ptr<const FontTable> fonts)
    : fonts_(std::move(fonts)), scratch_(std::make_unique<Scratch>())
{}

PageStore::~PageStore() = default;
PageStore::PageStore(PageStore&&) noexcept = default;
PageStore& PageStore::operator=(PageStore&&) noexcept = default;

void PageStore::Add(const Page& page)
{
    if (!spool_) {
        auto spool = std::make_unique<SpoolFile>();
        if (spool->Failure())
            SpoolFailed(*spool, "keep", spool->Failure());
        spool_ = std::move(spool);
    }
    Coordinates& coordinates = scratch_->coordinates;
    Writer& packed = scratch_->packed;
    coordinates.Clear();
    packed.Clear();
    for (const Primitive& p : page.prims) {
        coordinates.Index(p.rect.x());
        coordinates.Index(p.rect.y());
        coordinates.Index(p.rect.width());
        coordinates.Index(p.rect.height());
    }
    const auto& values = coordinates.Values();
    const int width = values.size() <= 0x100 ? 1 : values.size() <= 0x10000 ? 2 : 4;

    packed.Put(qint32(page.number));
    packed.Put(quint32(page.bands.size()));
    for (const BandPrint& band : page.bands) {
        packed.Put(IndexIn(bandNames_, band.band));
        packed.Put(quint8(band.type));
        packed.Put(qint32(band.top));
    }
    packed.Put(quint32(values.size()));
    packed.Put(quint8(width));
    packed.PutBytes(values.data(), values.size() * sizeof(quint64));
    packed.Put(quint32(page.prims.size()));
    for (const Primitive& p : page.prims) {
        packed.Put(quint8(p.kind));
        packed.Put(quint8(p.font));
        packed.Put(quint8(p.role));
        packed.Put(quint8(p.part));
        const quint32 colour = IndexIn(colors_, p.color);
        if (colour > 0xFFFF)
            throw std::length_error("more colours than a preview page can keep");
        packed.Put(quint16(colour));
        for (const double v : {p.rect.x(), p.rect.y(), p.rect.width(), p.rect.height()})
            packed.PutIndex(coordinates.Index(v), width);
        if (p.kind == Primitive::Text) {
            const bool latin1 = Latin1(p.text);
            packed.PutVarint(quint64(p.text.size()) * 2 + (latin1 ? 1 : 0));
            if (latin1) {
                const QByteArray bytes = p.text.toLatin1();
                packed.PutBytes(bytes.constData(), size_t(bytes.size()));
            } else {
                packed.PutBytes(p.text.utf16(), size_t(p.text.size()) * 2);
            }
        }
        if (p.kind == Primitive::Image) {
            const quint32 picture = p.picture ? IndexIn(pictures_, p.picture) + 1 : 0;
            if (picture > 0xFFFF)
                throw std::length_error("more pictures than a preview page can keep");
            packed.Put(quint16(picture));
            // What it says in words: the same few texts on every page, kept once.
            const quint32 words = IndexIn(pictureTexts_, p.text);
            if (words > 0xFFFF)
                throw std::length_error("more picture texts than a preview page can keep");
            packed.Put(quint16(words));
        }
    }
    const std::vector<char>& bytes = packed.Bytes();
    if (bytes.size() > 0xFFFFFFFFu)
        throw std::length_error("a preview page too large to keep");
    const Span span{pages_.empty() ? 0 : pages_.back().offset + pages_.back().size, quint32(bytes.size())};
    if (!spool_->Write(bytes.data(), bytes.size()))
        SpoolFailed(*spool_, "write", spool_->Failure());
    pages_.push_back(span);
}

Page PageStore::PageAt(int index) const
{
    const Span span = pages_.at(size_t(index));
    std::vector<char> bytes(span.size);
    if (!spool_->ReadAt(span.offset, bytes.data(), span.size))
        SpoolFailed(*spool_, "read", errno);
    Reader in(bytes);
    Page page;
    page.number = in.Get<qint32>();
    page.bands.resize(in.Get<quint32>());
    for (BandPrint& band : page.bands) {
        band.band = bandNames_.at(in.Get<quint32>());
        band.type = BandType(in.Get<quint8>());
        band.top = in.Get<qint32>();
    }
    const quint32 count = in.Get<quint32>();
    const int width = in.Get<quint8>();
    const char* values = in.Take(count * sizeof(double));
    const auto value = [&](quint32 i) {
        if (i >= count)
            throw std::logic_error("a packed preview page refers to a coordinate it does not have");
        double v;
        std::memcpy(&v, values + i * sizeof(double), sizeof v);
        return v;
    };
    page.prims.resize(in.Get<quint32>());
    for (Primitive& p : page.prims) {
        p.kind = Primitive::Kind(in.Get<quint8>());
        p.font = in.Get<quint8>();
        p.role = Role(in.Get<quint8>());
        p.part = in.Get<quint8>();
        p.color = colors_.at(in.Get<quint16>());
        const double x = value(in.GetIndex(width));
        const double y = value(in.GetIndex(width));
        const double w = value(in.GetIndex(width));
        const double h = value(in.GetIndex(width));
        p.rect = QRectF(x, y, w, h);
        if (p.kind == Primitive::Text) {
            const quint64 header = in.GetVarint();
            const auto length = qsizetype(header / 2);
            if (header & 1) {
                p.text = QString::fromLatin1(in.Take(size_t(length)), length);
            } else {
                p.text.resize(length);
                std::memcpy(p.text.data(), in.Take(size_t(length) * 2), size_t(length) * 2);
            }
        }
        if (p.kind == Primitive::Image) {
            const quint16 picture = in.Get<quint16>();
            if (picture > 0)
                p.picture = pictures_.at(picture - 1);
            p.text = pictureTexts_.at(in.Get<quint16>());
        }
    }
    return page;
}

} // namespace orv

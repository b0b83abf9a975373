#include "platform/data/Gbk.h"

#include <QByteArray>
#include <QStringDecoder>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace orv {

namespace {

constexpr char32_t kEuro = 0x20AC;

// Pairs that GB 18030-2005 left on private-use code points because Unicode
// had no character for them then, with the standard characters they are:
// GB 18030-2022 maps the first eighteen to them; the last six are the CJK
// Extension B characters the standard names for those codes. A statement
// shows characters, and no face has glyphs for private-use code points.
struct PairMapping {
    unsigned char lead, trail;
    char32_t c;
};
constexpr PairMapping kStandardPairs[] = {
    {0xA6, 0xD9, 0xFE10},  {0xA6, 0xDA, 0xFE12},  {0xA6, 0xDB, 0xFE11},  {0xA6, 0xDC, 0xFE13},  {0xA6, 0xDD, 0xFE14},
    {0xA6, 0xDE, 0xFE15},  {0xA6, 0xDF, 0xFE16},  {0xA6, 0xEC, 0xFE17},  {0xA6, 0xED, 0xFE18},  {0xA6, 0xF3, 0xFE19},
    {0xFE, 0x59, 0x9FB4},  {0xFE, 0x61, 0x9FB5},  {0xFE, 0x66, 0x9FB6},  {0xFE, 0x67, 0x9FB7},  {0xFE, 0x6D, 0x9FB8},
    {0xFE, 0x7E, 0x9FB9},  {0xFE, 0x90, 0x9FBA},  {0xFE, 0xA0, 0x9FBB},  {0xFE, 0x51, 0x20087}, {0xFE, 0x52, 0x20089},
    {0xFE, 0x53, 0x200CC}, {0xFE, 0x6C, 0x215D7}, {0xFE, 0x76, 0x2298F}, {0xFE, 0x91, 0x241FE},
};

// The double-byte characters, decoded with the platform's GB 18030 codec a
// row (one lead byte, every trail byte) at a time when the row is first met:
// a statement uses a few dozen of the 126 rows, and decoding them all took a
// short run's tenth of a million instructions per row. Every pair of a lead
// and a trail byte is one character to the codec; then the pairs above.
class PairTable {
public:
    static PairTable& Instance()
    {
        static PairTable table;
        return table;
    }
    char32_t Pair(unsigned char lead, unsigned char trail)
    {
        const std::size_t row = std::size_t(lead - 0x81);
        if (!decoded_[row].load(std::memory_order_acquire)) {
            const std::lock_guard<std::mutex> hold(decoding_);
            if (!decoded_[row].load(std::memory_order_relaxed)) {
                DecodeRow(lead);
                decoded_[row].store(true, std::memory_order_release);
            }
        }
        return pairs_[row * 256 + trail];
    }

private:
    static constexpr int kTrails = 0xFE - 0x40; // 0x40..0xFE less 0x7F

    static int TrailAt(int i) { return 0x40 + i + (i >= 0x7F - 0x40 ? 1 : 0); }

    PairTable()
        : pairs_(std::size_t(0x7E) * 256, kReplacementChar), decoder_("GB18030", QStringDecoder::Flag::Stateless)
    {}

    void DecodeRow(int lead)
    {
        char all[kTrails * 2];
        for (int i = 0; i < kTrails; ++i) {
            all[2 * i] = char(lead);
            all[2 * i + 1] = char(TrailAt(i));
        }
        const QString s = decoder_.decode(QByteArrayView(all, sizeof all));
        if (s.size() == kTrails) {
            for (int i = 0; i < kTrails; ++i)
                Set(lead, TrailAt(i), s.at(i).unicode());
        } else {
            // Some pair did not decode to one character: decode them one by one.
            for (int i = 0; i < kTrails; ++i) {
                const char pair[2] = {char(lead), char(TrailAt(i))};
                const QString c = decoder_.decode(QByteArrayView(pair, 2));
                if (c.size() == 1)
                    Set(lead, TrailAt(i), c.at(0).unicode());
            }
        }
        for (const PairMapping& m : kStandardPairs) {
            if (m.lead == lead)
                Set(m.lead, m.trail, m.c);
        }
    }
    void Set(int lead, int trail, char32_t c) { pairs_[std::size_t(lead - 0x81) * 256 + std::size_t(trail)] = c; }

    std::vector<char32_t> pairs_;
    std::array<std::atomic<bool>, 0x7E> decoded_{}; // per lead byte
    std::mutex decoding_;                           // one row decoded at a time, in any thread
    QStringDecoder decoder_;
};

// Four-byte characters are numbered from 81 30 81 30: each byte is a digit of
// a number whose places count 10, 126, 10 (and 126 for the first).
constexpr std::uint32_t FourByteIndex(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4)
{
    return ((std::uint32_t(b1 - 0x81) * 10 + std::uint32_t(b2 - 0x30)) * 126 + std::uint32_t(b3 - 0x81)) * 10 +
           std::uint32_t(b4 - 0x30);
}
// 84 31 A4 39 is U+FFFF, the last of the Basic Multilingual Plane; 90 30 81 30
// is U+10000, and the supplementary planes follow it in order up to U+10FFFF.
constexpr std::uint32_t kLastBmpIndex = FourByteIndex(0x84, 0x31, 0xA4, 0x39);
constexpr std::uint32_t kFirstSupplementaryIndex = FourByteIndex(0x90, 0x30, 0x81, 0x30);

// The characters of the Basic Multilingual Plane that have no one- or
// two-byte code, in the order of their four-byte codes (the standard's table
// of ranges), decoded once with the platform's codec when the first one is met.
class FourByteBmpTable {
public:
    static const FourByteBmpTable& Instance()
    {
        static const FourByteBmpTable table;
        return table;
    }
    char32_t At(std::uint32_t index) const { return chars_[index]; }

private:
    FourByteBmpTable() : chars_(kLastBmpIndex + 1, kReplacementChar)
    {
        QByteArray all;
        all.reserve(qsizetype(chars_.size()) * 4);
        for (std::uint32_t i = 0; i <= kLastBmpIndex; ++i) {
            std::uint32_t n = i;
            const char b4 = char(0x30 + n % 10);
            n /= 10;
            const char b3 = char(0x81 + n % 126);
            n /= 126;
            const char b2 = char(0x30 + n % 10);
            n /= 10;
            const char b1 = char(0x81 + n);
            all.append(b1).append(b2).append(b3).append(b4);
        }
        QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
        const QString s = decoder.decode(all);
        // Every code of the range is a character of the plane: one UTF-16 unit each.
        if (s.size() != qsizetype(chars_.size()))
            return;
        for (std::size_t i = 0; i < chars_.size(); ++i)
            chars_[i] = s.at(qsizetype(i)).unicode();
    }

    std::vector<char32_t> chars_;
};

char32_t FourByteChar(std::string_view b)
{
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    const std::uint32_t index = FourByteIndex(u(0), u(1), u(2), u(3));
    if (index <= kLastBmpIndex)
        return FourByteBmpTable::Instance().At(index);
    if (index < kFirstSupplementaryIndex)
        return kReplacementChar; // codes the standard leaves unassigned
    const std::uint32_t c = 0x10000 + (index - kFirstSupplementaryIndex);
    return c <= 0x10FFFF ? char32_t(c) : kReplacementChar;
}

} // namespace

char32_t GbkChar(std::string_view bytes)
{
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 4)
        return FourByteChar(bytes);
    if (bytes.size() == 2)
        return PairTable::Instance().Pair(b, static_cast<unsigned char>(bytes[1]));
    if (b < 0x80)
        return char32_t(b);
    return b == 0x80 ? kEuro : kReplacementChar;
}

std::size_t WholeCharsSize(std::string_view text)
{
    // The last two characters of the walk.
    std::size_t last = text.size(), before = text.size();
    for (auto it = GbkChars(text).begin(), end = GbkChars(text).end(); !(it == end); ++it) {
        before = last;
        last = it.Offset();
    }
    if (last == text.size())
        return text.size();
    const std::string_view tail = text.substr(last);
    const auto first = static_cast<unsigned char>(tail[0]);
    if (tail.size() == 1 && IsGbkLead(first)) {
        // A lone lead byte, perhaps after the lead and digit of a four-byte character.
        if (before < last && last - before == 2 && IsGbkDigit(static_cast<unsigned char>(text[before + 1])))
            return before;
        return last;
    }
    if (tail.size() == 2 && IsGbkDigit(static_cast<unsigned char>(tail[1])))
        return last; // the lead and digit that start a four-byte character
    return text.size();
}

QString FromGbk(std::string_view bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (std::string_view c : GbkChars(bytes)) {
        const char32_t u = GbkChar(c);
        if (u > 0xFFFF) {
            out.append(QChar::highSurrogate(u));
            out.append(QChar::lowSurrogate(u));
        } else {
            out.append(QChar(char16_t(u)));
        }
    }
    return out;
}

} // namespace orv

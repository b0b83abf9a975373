#include "platform/data/Gbk.h"

#include <QByteArray>
#include <QStringDecoder>
#include <vector>

namespace orv {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kEuro = 0x20AC;

// The double-byte characters, decoded once with the platform's GBK codec, one
// lead byte row at a time.
class TGbkTable {
public:
    static const TGbkTable& Instance()
    {
        static const TGbkTable table;
        return table;
    }
    char16_t Pair(unsigned char lead, unsigned char trail) const
    {
        return FPairs[std::size_t(lead - 0x81) * 256 + trail];
    }

private:
    TGbkTable() : FPairs(std::size_t(0x7E) * 256, kReplacement)
    {
        QByteArray row;
        std::vector<int> trails;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            row.clear();
            trails.clear();
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                row.append(char(lead));
                row.append(char(trail));
                trails.push_back(trail);
            }
            QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
            const QString s = decoder.decode(row);
            if (s.size() == qsizetype(trails.size())) {
                for (std::size_t i = 0; i < trails.size(); ++i)
                    Set(lead, trails[i], s.at(qsizetype(i)).unicode());
                continue;
            }
            // The row holds pairs that do not decode to one character: decode them one by one.
            for (int trail : trails) {
                const char pair[2] = {char(lead), char(trail)};
                QStringDecoder one("GBK", QStringDecoder::Flag::Stateless);
                const QString c = one.decode(QByteArrayView(pair, 2));
                if (c.size() == 1)
                    Set(lead, trail, c.at(0).unicode());
            }
        }
    }
    void Set(int lead, int trail, char16_t c) { FPairs[std::size_t(lead - 0x81) * 256 + std::size_t(trail)] = c; }

    std::vector<char16_t> FPairs;
};

} // namespace

char16_t GbkChar(std::string_view bytes)
{
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 2)
        return TGbkTable::Instance().Pair(b, static_cast<unsigned char>(bytes[1]));
    if (b < 0x80)
        return char16_t(b);
    return b == 0x80 ? kEuro : kReplacement;
}

QString FromGbk(std::string_view bytes)
{
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (std::string_view c : TGbkChars(bytes))
        out.append(QChar(GbkChar(c)));
    return out;
}

} // namespace orv

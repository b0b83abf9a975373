#include "platform/pdf/SrgbProfile.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <vector>

namespace orv {

namespace {

constexpr int kCurvePoints = 1024;

class Writer {
public:
    void U32(quint32 v)
    {
        char b[4];
        qToBigEndian<quint32>(v, b);
        bytes.append(b, 4);
    }
    void U16(quint16 v)
    {
        char b[2];
        qToBigEndian<quint16>(v, b);
        bytes.append(b, 2);
    }
    void Tag(const char* signature) { bytes.append(signature, 4); }
    // s15Fixed16Number
    void Fixed(double v) { U32(quint32(qint32(std::lround(v * 65536)))); }
    void Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.append('\0');
    }
    QByteArray bytes;
};

QByteArray Xyz(double x, double y, double z)
{
    Writer w;
    w.Tag("XYZ ");
    w.U32(0);
    w.Fixed(x);
    w.Fixed(y);
    w.Fixed(z);
    return w.bytes;
}

// The sRGB tone curve (IEC 61966-2-1), sampled.
QByteArray Curve()
{
    Writer w;
    w.Tag("curv");
    w.U32(0);
    w.U32(kCurvePoints);
    // Written in place: a thousand appends of two bytes each were most of the profile's work.
    QByteArray points(kCurvePoints * 2, Qt::Uninitialized);
    for (int i = 0; i < kCurvePoints; ++i) {
        const double v = double(i) / (kCurvePoints - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        qToBigEndian<quint16>(quint16(std::lround(linear * 65535)), points.data() + 2 * i);
    }
    w.bytes += points;
    return w.bytes;
}

QByteArray Description(const char* text)
{
    Writer w;
    w.Tag("desc");
    w.U32(0);
    w.U32(quint32(std::strlen(text) + 1));
    w.bytes.append(text, qsizetype(std::strlen(text) + 1));
    w.U32(0);                          // Unicode language
    w.U32(0);                          // Unicode characters: none
    w.U16(0);                          // ScriptCode code
    w.bytes.append('\0');              // ScriptCode characters: none
    w.bytes.append(QByteArray(67, 0)); // ScriptCode text
    return w.bytes;
}

QByteArray Text(const char* text)
{
    Writer w;
    w.Tag("text");
    w.U32(0);
    w.bytes.append(text, qsizetype(std::strlen(text) + 1));
    return w.bytes;
}

} // namespace

QByteArray SrgbProfile()
{
    struct Element {
        const char* signature;
        QByteArray data;
        int sameAs; // -1, or the element whose data this one shares
    };
    const std::vector<Element> elements = {
        {"desc", Description(kSrgbName), -1},
        {"cprt", Text("No copyright, use freely"), -1},
        {"wtpt", Xyz(0.9505, 1.0, 1.0891), -1}, // D65, the display's white
        // The sRGB primaries, adapted to D50 (Bradford).
        {"rXYZ", Xyz(0.436066, 0.222488, 0.013916), -1},
        {"gXYZ", Xyz(0.385147, 0.716873, 0.097076), -1},
        {"bXYZ", Xyz(0.143066, 0.060608, 0.714096), -1},
        {"rTRC", Curve(), -1},
        {"gTRC", {}, 6},
        {"bTRC", {}, 6},
    };
    Writer table;
    table.U32(quint32(elements.size()));
    Writer data;
    const qsizetype dataStart = 128 + 4 + qsizetype(elements.size()) * 12;
    std::vector<std::pair<quint32, quint32>> places;
    for (const Element& e : elements) {
        if (e.sameAs >= 0) {
            places.push_back(places[std::size_t(e.sameAs)]);
        } else {
            data.Align();
            places.emplace_back(quint32(dataStart + data.bytes.size()), quint32(e.data.size()));
            data.bytes += e.data;
        }
        table.Tag(e.signature);
        table.U32(places.back().first);
        table.U32(places.back().second);
    }
    data.Align();
    const quint32 size = quint32(dataStart + data.bytes.size());

    Writer header;
    header.U32(size);
    header.U32(0);          // preferred colour management module: none
    header.U32(0x02100000); // version 2.1
    header.Tag("mntr");
    header.Tag("RGB ");
    header.Tag("XYZ ");
    for (const quint16 v : {2026, 1, 1, 0, 0, 0}) // date and time made
        header.U16(v);
    header.Tag("acsp");
    header.U32(0); // platform
    header.U32(0); // flags
    header.U32(0); // manufacturer
    header.U32(0); // model
    header.U32(0); // attributes
    header.U32(0);
    header.U32(0);        // rendering intent: perceptual
    header.Fixed(0.9642); // the connection space's illuminant, D50
    header.Fixed(1.0);
    header.Fixed(0.8249);
    header.U32(0); // creator
    header.bytes.append(QByteArray(44, 0));
    return header.bytes + table.bytes + data.bytes;
}

} // namespace orv

#include "platform/data/Bytes.h"

#include "platform/data/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <mutex>
#include <vector>

namespace orv {

std::string_view TrimView(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
        --e;
    return s.substr(b, e - b);
}

std::string ToGbk(const QString& text)
{
    // One encoder for the program: opening the codec is most of the work of
    // encoding a caption, and the statement's layout encodes dozens. The
    // encoder keeps no state between texts (stateless), but is not safe to
    // share between threads, hence the lock.
    static QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
    static std::mutex mutex;
    QByteArray out;
    {
        const std::lock_guard lock(mutex);
        out = encoder.encode(text);
    }
    return std::string(out.constData(), size_t(out.size()));
}

QString MessageText(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return s;
    return FromGbk(bytes);
}

std::string Format(std::string_view fmt, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(fmt.size() + 64);
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '%' && i + 1 < fmt.size()) {
            if (fmt[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (fmt[i + 1] == 's') {
                if (next != args.end())
                    out.append(*next++);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace orv
